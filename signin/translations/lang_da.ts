<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="da_DK" sourcelanguage="da_DK">
  <context>
    <name>DialogGetCertificate</name>
    <message>
      <source>&amp;Hent certifikat</source>
      <translation type="unfinished" />
    </message>
    <message>
      <source>Der opstod en uventet fejl (%0)</source>
      <translation>Der opstod en uventet fejl (%0)</translation>
    </message>
    <message>
      <source>Hent Kelvo-certifikat</source>
      <translation>Hent Kelvo-certifikat</translation>
    </message>
    <message>
      <source>Hent certifikat. Indtast brugernavn og adgangskode for at hente dit certifikat</source>
      <translation>Hent certifikat. Indtast brugernavn og adgangskode for at hente dit certifikat</translation>
    </message>
    <message>
      <source>Brugernavn</source>
      <translation>Brugernavn</translation>
    </message>
    <message>
      <source>Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D</source>
      <translation>Brugernavn. Indtast dit brugernavn her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D</translation>
    </message>
    <message>
      <source>Hjælp til brugernavn. Tryk for at få hjælp til brugernavn</source>
      <translation>Hjælp til brugernavn. Tryk for at få hjælp til brugernavn</translation>
    </message>
    <message>
      <source>Adgangskode</source>
      <translation>Adgangskode</translation>
    </message>
    <message>
      <source>Adgangskode. Indtast din adgangskode her</source>
      <translation>Adgangskode. Indtast din adgangskode her</translation>
    </message>
    <message>
      <source>Hjælp til adgangskode. Tryk for at få hjælp til adgangskode</source>
      <translation>Hjælp til adgangskode. Tryk for at få hjælp til adgangskode</translation>
    </message>
    <message>
      <source>Hent kun det nyeste Kelvo-certifikat</source>
      <translation>Hent kun det nyeste Kelvo-certifikat</translation>
    </message>
    <message>
      <source>Har du flere certifikater kan du vælge kun at hente det nyeste</source>
      <translation>Har du flere certifikater kan du vælge kun at hente det nyeste</translation>
    </message>
    <message>
      <source>Hen kun nyeste Kelvo certifikat. Har du flere certifikater kan du vælge kun at hente det nyeste.</source>
      <translation>Hen kun nyeste Kelvo certifikat. Har du flere certifikater kan du vælge kun at hente det nyeste.</translation>
    </message>
  </context>
  <context>
    <name>DialogGoodAdvice</name>
    <message>
      <source>Sikkerhedsråd</source>
      <translation>Sikkerhedsråd</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
    <message>
      <source>TextLabel</source>
      <translation>TextLabel</translation>
    </message>
    <message>
      <source>Vis ikke flere sikkerhedsråd</source>
      <translation>Vis ikke flere sikkerhedsråd</translation>
    </message>
    <message>
      <source>Vis ikke flere sikkerhedsråd. Tryk her, hvis du ikke vil have vist flere sikkerhedsråd.</source>
      <translation>Vis ikke flere sikkerhedsråd. Tryk her, hvis du ikke vil have vist flere sikkerhedsråd.</translation>
    </message>
  </context>
  <context>
    <name>DialogMain</name>
    <message>
      <source>Fejl</source>
      <translation>Fejl</translation>
    </message>
    <message>
      <source>Uventet fejl</source>
      <translation>Uventet fejl</translation>
    </message>
    <message>
      <source>Kelvo Konfigurationsprogram</source>
      <translation>Kelvo Konfigurationsprogram</translation>
    </message>
    <message>
      <source>Her kan du ændre indstillinger for Kelvo certifikater på din computer.</source>
      <translation>Her kan du ændre indstillinger for Kelvo certifikater på din computer.</translation>
    </message>
    <message>
      <source>Her kan du ændre indstillinger for Kelvo-certifikater på din computer</source>
      <translation>Her kan du ændre indstillinger for Kelvo-certifikater på din computer</translation>
    </message>
    <message>
      <source>Se eller slet de Kelvo-certifikater der er installeret på din computer</source>
      <translation>Se eller slet de Kelvo-certifikater der er installeret på din computer</translation>
    </message>
    <message>
      <source>Vis Kelvo-certifikater...</source>
      <translation>Vis Kelvo-certifikater...</translation>
    </message>
    <message>
      <source>Vis Certifikater. Tryk for at se eller slette de Kelvo certifikater der er installeret på din computer.</source>
      <translation>Vis Certifikater. Tryk for at se eller slette de Kelvo certifikater der er installeret på din computer.</translation>
    </message>
    <message>
      <source>Hent dit Kelvo-certifikat ned på din computer</source>
      <translation>Hent dit Kelvo-certifikat ned på din computer</translation>
    </message>
    <message>
      <source>Hent Kelvo-certifikat...</source>
      <translation>Hent Kelvo-certifikat...</translation>
    </message>
    <message>
      <source>Hent certifikat. Tryk for at hente dit Kelvo certifikat ned på din computer.</source>
      <translation>Hent certifikat. Tryk for at hente dit Kelvo certifikat ned på din computer.</translation>
    </message>
    <message>
      <source>Afslut program</source>
      <translation>Afslut program</translation>
    </message>
    <message>
      <source>Afslut program. Tryk for at afslutte programmet.</source>
      <translation>Afslut program. Tryk for at afslutte programmet.</translation>
    </message>
  </context>
  <context>
    <name>DialogNoCertificatesInstalled</name>
    <message>
      <source>Ingen certifikater installeret</source>
      <translation>Ingen certifikater installeret</translation>
    </message>
    <message>
      <source>Ingen certifikater installeret. Der er ikke installeret nogen Kelvo -certifikater på denne computer. Klik på knappen "Hent Kelvo -certifikat..." på hovedvinduet for at hente certifikater.</source>
      <translation>Ingen certifikater installeret. Der er ikke installeret nogen Kelvo -certifikater på denne computer. Klik på knappen "Hent Kelvo -certifikat..." på hovedvinduet for at hente certifikater.</translation>
    </message>
    <message>
      <source>Der er ikke installeret nogen Kelvo-certifikater på denne computer. Klik på knappen "Hent Kelvo-certifikat..." på hovedvinduet for at hente certifikat(er).</source>
      <translation>Der er ikke installeret nogen Kelvo-certifikater på denne computer. Klik på knappen "Hent Kelvo-certifikat..." på hovedvinduet for at hente certifikat(er).</translation>
    </message>
    <message>
      <source>Der er ikke installeret certifikater på denne computer</source>
      <translation>Der er ikke installeret certifikater på denne computer</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
    <message>
      <source>Der er ikke installeret nogen Kelvo certifikater på denne computer. Klik på knappen Hent Kelvo certifikat på hovedvinduet for at hente certifikat. OK. Tryk for at lukke besked vinduet</source>
      <translation>Der er ikke installeret nogen Kelvo certifikater på denne computer. Klik på knappen Hent Kelvo certifikat på hovedvinduet for at hente certifikat. OK. Tryk for at lukke besked vinduet</translation>
    </message>
  </context>
  <context>
    <name>DialogShowCertificateDetailsLinux</name>
    <message>
      <source>Certificate Details</source>
      <translation>Certificate Details</translation>
    </message>
    <message>
      <source>Certificate details</source>
      <translation>Certificate details</translation>
    </message>
    <message>
      <source>Issued To</source>
      <translation>Issued To</translation>
    </message>
    <message>
      <source>Common Name (CN):</source>
      <translation>Common Name (CN):</translation>
    </message>
    <message>
      <source>Organization (O):</source>
      <translation>Organization (O):</translation>
    </message>
    <message>
      <source>Organizational Unit (OU):</source>
      <translation>Organizational Unit (OU):</translation>
    </message>
    <message>
      <source>Serial Number (SN):</source>
      <translation>Serial Number (SN):</translation>
    </message>
    <message>
      <source>E-Mail Address:</source>
      <translation>E-Mail Address:</translation>
    </message>
    <message>
      <source>Issued By</source>
      <translation>Issued By</translation>
    </message>
    <message>
      <source>Validity</source>
      <translation>Validity</translation>
    </message>
    <message>
      <source>Issued On:</source>
      <translation>Issued On:</translation>
    </message>
    <message>
      <source>Expires On:</source>
      <translation>Expires On:</translation>
    </message>
    <message>
      <source>Fingerprints</source>
      <translation>Fingerprints</translation>
    </message>
    <message>
      <source>SHA1 Fingerprint:</source>
      <translation>SHA1 Fingerprint:</translation>
    </message>
    <message>
      <source>MD5 Fingerprint:</source>
      <translation>MD5 Fingerprint:</translation>
    </message>
    <message>
      <source>General</source>
      <translation>General</translation>
    </message>
  </context>
  <context>
    <name>DialogShowCertificates</name>
    <message>
      <source>Udstedt til</source>
      <translation>Udstedt til</translation>
    </message>
    <message>
      <source>Udløbsdato</source>
      <translation>Udløbsdato</translation>
    </message>
    <message>
      <source>Type</source>
      <translation>Type</translation>
    </message>
    <message>
      <source>Person</source>
      <translation>Person</translation>
    </message>
    <message>
      <source>Medarbejder</source>
      <translation>Medarbejder</translation>
    </message>
    <message>
      <source>Virksomhed</source>
      <translation>Virksomhed</translation>
    </message>
    <message>
      <source>Ukendt</source>
      <translation>Ukendt</translation>
    </message>
    <message>
      <source>&lt;none&gt;</source>
      <translation>&lt;none&gt;</translation>
    </message>
    <message>
      <source>Kunne ikke vise detaljer</source>
      <translation>Kunne ikke vise detaljer</translation>
    </message>
    <message>
      <source>Bekræft fjernelse af certifikat</source>
      <translation>Bekræft fjernelse af certifikat</translation>
    </message>
    <message>
      <source>Er du sikker på, at du vil fjerne certifikat tilhørende %1 fra computeren?</source>
      <translation>Er du sikker på, at du vil fjerne certifikat tilhørende %1 fra computeren?</translation>
    </message>
    <message>
      <source>Certifikat ikke fjernet</source>
      <translation>Certifikat ikke fjernet</translation>
    </message>
    <message>
      <source>Certifikatet er ikke blevet fjernet fra computeren.</source>
      <translation>Certifikatet er ikke blevet fjernet fra computeren.</translation>
    </message>
    <message>
      <source>Uventet fejl</source>
      <translation>Uventet fejl</translation>
    </message>
    <message>
      <source>Certifikat fjernet</source>
      <translation>Certifikat fjernet</translation>
    </message>
    <message>
      <source>Certifikatet er blevet fjernet fra computeren.</source>
      <translation>Certifikatet er blevet fjernet fra computeren.</translation>
    </message>
    <message>
      <source>Installerede Kelvo-certifikater</source>
      <translation>Installerede Kelvo-certifikater</translation>
    </message>
    <message>
      <source>Installerede Kelvo-certifikater. Her kan du se og fjerne de Kelvo -certifikater der er installeret på din computer</source>
      <translation>Installerede Kelvo-certifikater. Her kan du se og fjerne de Kelvo -certifikater der er installeret på din computer</translation>
    </message>
    <message>
      <source>Her kan du se og fjerne de Kelvo-certifikater der er installeret på din computer</source>
      <translation>Her kan du se og fjerne de Kelvo-certifikater der er installeret på din computer</translation>
    </message>
    <message>
      <source>Vis detaljer...</source>
      <translation>Vis detaljer...</translation>
    </message>
    <message>
      <source>Vis detaljer. Tryk for at få vist detaljer om det valgte certifikat.</source>
      <translation>Vis detaljer. Tryk for at få vist detaljer om det valgte certifikat.</translation>
    </message>
    <message>
      <source>Fjern Certifikat</source>
      <translation>Fjern Certifikat</translation>
    </message>
    <message>
      <source>Fjern certifikat. Tryk for at fjerne det valgte certifikat.</source>
      <translation>Fjern certifikat. Tryk for at fjerne det valgte certifikat.</translation>
    </message>
    <message>
      <source>Luk</source>
      <translation>Luk</translation>
    </message>
    <message>
      <source>Luk. Tryk for at lukke certifikat vinduet.</source>
      <translation>Luk. Tryk for at lukke certifikat vinduet.</translation>
    </message>
  </context>
  <context>
    <name>LongTermProtocol</name>
    <message>
      <source>Fejl i nøgle.</source>
      <translation>Fejl i nøgle.</translation>
    </message>
    <message>
      <source>Kunne ikke forbinde til IVR udbyder</source>
      <translation>Kunne ikke forbinde til IVR udbyder</translation>
    </message>
    <message>
      <source>Fejl i forbindelsen til IVR-udbyderen.</source>
      <translation>Fejl i forbindelsen til IVR-udbyderen.</translation>
    </message>
    <message>
      <source>Der er sket en uventet fejl ( %1 ) i forbindelse til IVR-udbyderen.</source>
      <translation>Der er sket en uventet fejl ( %1 ) i forbindelse til IVR-udbyderen.</translation>
    </message>
    <message>
      <source>Opdatering af Kelvo softwaren nødvendig. Download nyeste version på %1 eller %2.</source>
      <translation>Opdatering af Kelvo softwaren nødvendig. Download nyeste version på %1 eller %2.</translation>
    </message>
    <message>
      <source>Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort.</source>
      <translation>Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort.</translation>
    </message>
    <message>
      <source>Ingen offentlig digital signatur. Log på selvbetjening på %1 for at tilknytte en offentlig digital signatur til dit Kelvo.</source>
      <translation>Ingen offentlig digital signatur. Log på selvbetjening på %1 for at tilknytte en offentlig digital signatur til dit Kelvo.</translation>
    </message>
    <message>
      <source>Ingen offentlig digital signatur. Du har desværre ikke mulighed for at få offentlig digital signatur til dit Kelvo.</source>
      <translation>Ingen offentlig digital signatur. Du har desværre ikke mulighed for at få offentlig digital signatur til dit Kelvo.</translation>
    </message>
    <message>
      <source>Din offentlige digitale signatur er tilknyttet et andet Kelvo, end du har brugt her. Prøv igen med det rette Kelvo.</source>
      <translation>Din offentlige digitale signatur er tilknyttet et andet Kelvo, end du har brugt her. Prøv igen med det rette Kelvo.</translation>
    </message>
    <message>
      <source>Dit Kelvo er spærret.</source>
      <translation>Dit Kelvo er spærret.</translation>
    </message>
    <message>
      <source>Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.</source>
      <translation>Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Fejl i adgangskode. Kelvo er spærret. Bestil en midlertidig adgangskode på %1 eller %2.</source>
      <translation>Fejl i adgangskode. Kelvo er spærret. Bestil en midlertidig adgangskode på %1 eller %2.</translation>
    </message>
    <message>
      <source>Fejl i nøgle. Kelvo er spærret. Bestil en midlertidig adgangskode på %1 eller %2.</source>
      <translation>Fejl i nøgle. Kelvo er spærret. Bestil en midlertidig adgangskode på %1 eller %2.</translation>
    </message>
    <message>
      <source>Din midlertidige adgangskode er spærret. Bestil en ny på %1 eller %2.</source>
      <translation>Din midlertidige adgangskode er spærret. Bestil en ny på %1 eller %2.</translation>
    </message>
    <message>
      <source>Kunne ikke udstede nyt certifikat.</source>
      <translation>Kunne ikke udstede nyt certifikat.</translation>
    </message>
    <message>
      <source>Din Kelvo medarbejdersignatur er ikke gyldig. Kontakt din virksomheds Kelvo-administrator.</source>
      <translation>Din Kelvo medarbejdersignatur er ikke gyldig. Kontakt din virksomheds Kelvo-administrator.</translation>
    </message>
    <message>
      <source>Dit log-in fejlede. Prøv venligst igen.</source>
      <translation>Dit log-in fejlede. Prøv venligst igen.</translation>
    </message>
    <message>
      <source>Serveren har lavet et timeout. Luk programmet og prøv igen.</source>
      <translation>Serveren har lavet et timeout. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Der er sket en intern fejl på serveren. Luk programmet og prøv igen.</source>
      <translation>Der er sket en intern fejl på serveren. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Der er ingen forbindelse til serveren. Luk programmet og prøv igen.</source>
      <translation>Der er ingen forbindelse til serveren. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Dit Kelvo er midlertidigt spærret.</source>
      <translation>Dit Kelvo er midlertidigt spærret.</translation>
    </message>
    <message>
      <source>Du har ikke flere koder tilbage på dit nøglekort. Du skal bestille et nyt nøglekort.</source>
      <translation>Du har ikke flere koder tilbage på dit nøglekort. Du skal bestille et nyt nøglekort.</translation>
    </message>
    <message>
      <source>Dit nøglekort er ikke aktiveret. Kontakt Kelvo support for hjælp.</source>
      <translation>Dit nøglekort er ikke aktiveret. Kontakt Kelvo support for hjælp.</translation>
    </message>
    <message>
      <source>Forkert nøgle angivet. Luk programmet og prøv igen.</source>
      <translation>Forkert nøgle angivet. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Tidsgrænse overskredet. Luk programmet og prøv igen.</source>
      <translation>Tidsgrænse overskredet. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Der opstod en fejl under oprettelsen af et nyt OCES-certifikat. Log på selvbetjeningen på %1 og forsøg derefter igen.</source>
      <translation>Der opstod en fejl under oprettelsen af et nyt OCES-certifikat. Log på selvbetjeningen på %1 og forsøg derefter igen.</translation>
    </message>
    <message>
      <source>Log på med Kelvo-nr. eller selvvalgt bruger-id.</source>
      <translation>Log på med Kelvo-nr. eller selvvalgt bruger-id.</translation>
    </message>
    <message>
      <source>Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes, skal du vente 8 timer.</source>
      <translation>Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes, skal du vente 8 timer.</translation>
    </message>
    <message>
      <source>Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes kan du ikke længere logge på.</source>
      <translation>Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes kan du ikke længere logge på.</translation>
    </message>
    <message>
      <source>Log på med Kelvo-nr.</source>
      <translation>Log på med Kelvo-nr.</translation>
    </message>
    <message>
      <source>Du har indtastet en forkert nøgle fra din nøgleviser.</source>
      <translation>Du har indtastet en forkert nøgle fra din nøgleviser.</translation>
    </message>
    <message>
      <source>Midlertidig adgangskode skal indtastes på en hjemmeside, hvor du bruger Kelvo</source>
      <translation>Midlertidig adgangskode skal indtastes på en hjemmeside, hvor du bruger Kelvo</translation>
    </message>
    <message>
      <source>Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har du 5 forsøg igen.</source>
      <translation>Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har du 5 forsøg igen.</translation>
    </message>
    <message>
      <source>Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har du 5 forsøg igen. Du kan logge på igen klokken %1.</source>
      <translation>Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har du 5 forsøg igen. Du kan logge på igen klokken %1.</translation>
    </message>
    <message>
      <source>Der er sket en uventet fejl ( %1 ) på serveren. Luk programmet og prøv igen.</source>
      <translation>Der er sket en uventet fejl ( %1 ) på serveren. Luk programmet og prøv igen.</translation>
    </message>
    <message>
      <source>Fejl i bruger-id eller adgangskode.</source>
      <translation>Fejl i bruger-id eller adgangskode.</translation>
    </message>
  </context>
  <context>
    <name>ProtocolRunner</name>
    <message>
      <source>Fejl under lagring af certifikat</source>
      <translation>Fejl under lagring af certifikat</translation>
    </message>
    <message>
      <source>Ukendt fejl</source>
      <translation>Ukendt fejl</translation>
    </message>
    <message>
      <source>Fejl</source>
      <translation>Fejl</translation>
    </message>
    <message>
      <source>Uventet fejl</source>
      <translation>Uventet fejl</translation>
    </message>
    <message>
      <source>Opdatering af Kelvo softwaren nødvendig</source>
      <translation>Opdatering af Kelvo softwaren nødvendig</translation>
    </message>
    <message>
      <source>Der findes en nyere version af Kelvo softwaren. </source>
      <translation>Der findes en nyere version af Kelvo softwaren. </translation>
    </message>
    <message>
      <source>Opdatering tilgængelig</source>
      <translation>Opdatering tilgængelig</translation>
    </message>
    <message>
      <source>Der er en nyere version af Kelvo softwaren tilgængelig.</source>
      <translation>Der er en nyere version af Kelvo softwaren tilgængelig.</translation>
    </message>
    <message>
      <source>Ingen certifikater fundet</source>
      <translation>Ingen certifikater fundet</translation>
    </message>
    <message>
      <source>Der blev ikke fundet nogle certifikater for den pågældende bruger.</source>
      <translation>Der blev ikke fundet nogle certifikater for den pågældende bruger.</translation>
    </message>
    <message>
      <source>Alle certifikater installeret</source>
      <translation>Alle certifikater installeret</translation>
    </message>
    <message>
      <source>Alle dine certifikater blev hentet og installeret korrekt.</source>
      <translation>Alle dine certifikater blev hentet og installeret korrekt.</translation>
    </message>
    <message>
      <source>Nyeste certifikat installeret</source>
      <translation>Nyeste certifikat installeret</translation>
    </message>
    <message>
      <source>Det nyeste certifikat blev hentet og installeret korrekt.</source>
      <translation>Det nyeste certifikat blev hentet og installeret korrekt.</translation>
    </message>
    <message>
      <source>Du anvender en midlertidig adgangskode og kan derfor ikke fortsætte. Du skal logge ind på en hjemmeside, hvor du bruger Kelvo, fx din netbank, %1, eller %2. Når du har brugt den midlertidige adgangskode der, kan du vende tilbage og logge på igen med dit bruger-id og din nye adgangskode.</source>
      <translation>Du anvender en midlertidig adgangskode og kan derfor ikke fortsætte. Du skal logge ind på en hjemmeside, hvor du bruger Kelvo, fx din netbank, %1, eller %2. Når du har brugt den midlertidige adgangskode der, kan du vende tilbage og logge på igen med dit bruger-id og din nye adgangskode.</translation>
    </message>
    <message>
      <source>Dit Kelvo er ikke aktiveret. Log på selvbetjeningen på %1 for at aktivere Kelvo</source>
      <translation>Dit Kelvo er ikke aktiveret. Log på selvbetjeningen på %1 for at aktivere Kelvo</translation>
    </message>
    <message>
      <source>Din adgangskode til Kelvo er spærret. Log på selvbetjeningen på %1 for at genåbne Kelvo med en midlertidig adgangskode.</source>
      <translation>Din adgangskode til Kelvo er spærret. Log på selvbetjeningen på %1 for at genåbne Kelvo med en midlertidig adgangskode.</translation>
    </message>
    <message>
      <source>Password genaktivering skal håndteres i appletten</source>
      <translation>Password genaktivering skal håndteres i appletten</translation>
    </message>
    <message>
      <source>Information</source>
      <translation>Information</translation>
    </message>
    <message>
      <source>Kelvo er blevet genåbnet automatisk. Kelvo blev sidst spærret, da du tastede forkert adgangskode 5 gange i træk. Kelvo er nu genåbnet, fordi der er gået mere end 8 timer.</source>
      <translation>Kelvo er blevet genåbnet automatisk. Kelvo blev sidst spærret, da du tastede forkert adgangskode 5 gange i træk. Kelvo er nu genåbnet, fordi der er gået mere end 8 timer.</translation>
    </message>
    <message>
      <source>Du har ikke flere nøgler på dit nøglekort. Du kan ikke fortsætte, før du har aktiveret et nyt nøglekort. For at aktivere dit nye nøglekort, skal du logge ind på en hjemmeside, hvor du bruger Kelvo, fx. din bank, %1 eller %2. Når dit nye nøglekort er aktiveret kan du fortsætte ved at klikke OK.</source>
      <translation>Du har ikke flere nøgler på dit nøglekort. Du kan ikke fortsætte, før du har aktiveret et nyt nøglekort. For at aktivere dit nye nøglekort, skal du logge ind på en hjemmeside, hvor du bruger Kelvo, fx. din bank, %1 eller %2. Når dit nye nøglekort er aktiveret kan du fortsætte ved at klikke OK.</translation>
    </message>
    <message>
      <source>Fejl: Ikke flere nøgler på nøglekortet</source>
      <translation>Fejl: Ikke flere nøgler på nøglekortet</translation>
    </message>
    <message>
      <source>Der er intet aktivt nøglekort kort tilknyttet dit Kelvo. Du kan derfor ikke benytte denne funktionalitet</source>
      <translation>Der er intet aktivt nøglekort kort tilknyttet dit Kelvo. Du kan derfor ikke benytte denne funktionalitet</translation>
    </message>
    <message>
      <source>Dit nøglekort er ved at løbe tør for nøgler, og vi sender dig et nyt. Du kan ændre din forsendelsesadresse på %1.</source>
      <translation>Dit nøglekort er ved at løbe tør for nøgler, og vi sender dig et nyt. Du kan ændre din forsendelsesadresse på %1.</translation>
    </message>
    <message>
      <source>Dit nøglekort er ved at løbe tør for nøgler. Da vi ikke kender din adresse, kan vi ikke sende dig et nyt nøglekort.  Du kan hente et nøglekort i din bank eller på et borgerservice- eller skattecenter. Du kan også angive en forsendelsesadresse på %1. Så sender vi automatisk et nøglekort til dig, næste gang du logger på.</source>
      <translation>Dit nøglekort er ved at løbe tør for nøgler. Da vi ikke kender din adresse, kan vi ikke sende dig et nyt nøglekort.  Du kan hente et nøglekort i din bank eller på et borgerservice- eller skattecenter. Du kan også angive en forsendelsesadresse på %1. Så sender vi automatisk et nøglekort til dig, næste gang du logger på.</translation>
    </message>
    <message>
      <source>Kelvo's hjemmeside</source>
      <translation>Kelvo's hjemmeside</translation>
    </message>
    <message>
      <source>Du kan hente en nyere version på %1.</source>
      <translation>Du kan hente en nyere version på %1.</translation>
    </message>
    <message>
      <source>Du kan hente den på %1.</source>
      <translation>Du kan hente den på %1.</translation>
    </message>
  </context>
  <context>
    <name>QLineEdit</name>
    <message>
      <source>&amp;Paste</source>
      <translation>&amp;Paste</translation>
    </message>
  </context>
  <context>
    <name>QtSender</name>
    <message>
      <source>Tjek om din computer er forbundet til internettet.</source>
      <translation>Tjek om din computer er forbundet til internettet.</translation>
    </message>
  </context>
  <context>
    <name>Torvi_Dialog</name>
    <message>
      <source>&amp;Log på</source>
      <translation>&amp;Log på</translation>
    </message>
    <message>
      <source>&amp;Afbryd</source>
      <translation>&amp;Afbryd</translation>
    </message>
    <message>
      <source>Dialog</source>
      <translation>Dialog</translation>
    </message>
  </context>
  <context>
    <name>Torvi_IVR</name>
    <message>
      <source>Der opstod en uventet fejl (%0)</source>
      <translation>Der opstod en uventet fejl (%0)</translation>
    </message>
    <message>
      <source>Indtast nøgle</source>
      <translation>Indtast nøgle</translation>
    </message>
    <message>
      <source>Log ind på din Kelvo konto via I V R.</source>
      <translation>Log ind på din Kelvo konto via I V R.</translation>
    </message>
    <message>
      <source>Du skal indtaste en 6-cifret nøgle. Tryk på "Send nøgle". Din telefon ringer og din nøgle bliver læst op. Du kan få nøglen gensendt ved tryk på knappen.</source>
      <translation>Du skal indtaste en 6-cifret nøgle. Tryk på "Send nøgle". Din telefon ringer og din nøgle bliver læst op. Du kan få nøglen gensendt ved tryk på knappen.</translation>
    </message>
    <message>
      <source>Du skal nu indtaste en 6-cifret nøgle. Tryk på "Send nøgle". Din telefon ringer, og din nøgle bliver læst op. Du kan få nøglen gensendt ved tryk på knappen.</source>
      <translation>Du skal nu indtaste en 6-cifret nøgle. Tryk på "Send nøgle". Din telefon ringer, og din nøgle bliver læst op. Du kan få nøglen gensendt ved tryk på knappen.</translation>
    </message>
    <message>
      <source>Du skal indtaste en 6-cifret nøgle</source>
      <translation>Du skal indtaste en 6-cifret nøgle</translation>
    </message>
    <message>
      <source>Send nøgle</source>
      <translation>Send nøgle</translation>
    </message>
    <message>
      <source>Du skal nu indtaste en 6-cifret nøgle. Send nøgle. Tryk for at få din telefon til at ringe og din nøgle læst op.</source>
      <translation>Du skal nu indtaste en 6-cifret nøgle. Send nøgle. Tryk for at få din telefon til at ringe og din nøgle læst op.</translation>
    </message>
    <message>
      <source>Nøgle</source>
      <translation>Nøgle</translation>
    </message>
    <message>
      <source>Nøgle. Indtast din nøgle her.</source>
      <translation>Nøgle. Indtast din nøgle her.</translation>
    </message>
    <message>
      <source>Fejlbesked</source>
      <translation>Fejlbesked</translation>
    </message>
  </context>
  <context>
    <name>Torvi_Login</name>
    <message>
      <source>&amp;Næste</source>
      <translation>&amp;Næste</translation>
    </message>
    <message>
      <source>Der opstod en uventet fejl (%0)</source>
      <translation>Der opstod en uventet fejl (%0)</translation>
    </message>
    <message>
      <source>Log på</source>
      <translation>Log på</translation>
    </message>
    <message>
      <source>Log på. Indtast bruger ID og adgangskode for at logge på</source>
      <translation>Log på. Indtast bruger ID og adgangskode for at logge på</translation>
    </message>
    <message>
      <source>Bruger-id</source>
      <translation>Bruger-id</translation>
    </message>
    <message>
      <source>Bruger ID</source>
      <translation>Bruger ID</translation>
    </message>
    <message>
      <source>Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D.</source>
      <translation>Bruger I D. Indtast bruger I D her. Dette kan være C P R nummer, kelvo nummer eller selvvalgt bruger I D.</translation>
    </message>
    <message>
      <source>Hjælp til bruger I D. Tryk for at få hjælp til bruger I D.</source>
      <translation>Hjælp til bruger I D. Tryk for at få hjælp til bruger I D.</translation>
    </message>
    <message>
      <source>Adgangskode</source>
      <translation>Adgangskode</translation>
    </message>
    <message>
      <source>Adgangskode. Indtast din adgangskode her.</source>
      <translation>Adgangskode. Indtast din adgangskode her.</translation>
    </message>
    <message>
      <source>Hjælp til adgangskode. Tryk for at få hjælp til adgangskode.</source>
      <translation>Hjælp til adgangskode. Tryk for at få hjælp til adgangskode.</translation>
    </message>
    <message>
      <source>TextLabel</source>
      <translation>TextLabel</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
  </context>
  <context>
    <name>Torvi_Login_Password_Help</name>
    <message>
      <source>Hjælp til adgangskode</source>
      <translation>Hjælp til adgangskode</translation>
    </message>
    <message>
      <source>Hjælp til adgangskode. Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og bogstaver. Er det første gang, du bruger Kelvo, eller har din adgang til Kelvo været spærret, skal du indtaste den 6-cifrede midlertidige adgangskode, som du har fået: - i din bank eller hos borgerservice - tilsendt i et brev fra torvi - tilsendt via sms</source>
      <translation>Hjælp til adgangskode. Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og bogstaver. Er det første gang, du bruger Kelvo, eller har din adgang til Kelvo været spærret, skal du indtaste den 6-cifrede midlertidige adgangskode, som du har fået: - i din bank eller hos borgerservice - tilsendt i et brev fra torvi - tilsendt via sms</translation>
    </message>
    <message>
      <source>Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og bogstaver.</source>
      <translation>Indtast din adgangskode, som består af mindst 6 tegn og indeholder både tal og bogstaver.</translation>
    </message>
    <message>
      <source>Indtast din adgangskode</source>
      <translation>Indtast din adgangskode</translation>
    </message>
    <message>
      <source>Er det første gang, du bruger Kelvo, eller har dit Kelvo været spærret, skal du indtaste den 6-cifrede midlertidige adgangskode, som du har fået</source>
      <translation>Er det første gang, du bruger Kelvo, eller har dit Kelvo været spærret, skal du indtaste den 6-cifrede midlertidige adgangskode, som du har fået</translation>
    </message>
    <message>
      <source>    ▪ tilsendt via SMS</source>
      <translation>    ▪ tilsendt via SMS</translation>
    </message>
    <message>
      <source>    ▪ tilsendt i et brev fra Vosk Torvi</source>
      <translation>    ▪ tilsendt i et brev fra Vosk Torvi</translation>
    </message>
    <message>
      <source>    ▪ i din bank eller fra et borgerservice- eller skattecenter.</source>
      <translation>    ▪ i din bank eller fra et borgerservice- eller skattecenter.</translation>
    </message>
    <message>
      <source>Luk</source>
      <translation>Luk</translation>
    </message>
    <message>
      <source>Indtast din adgangskode, der består af mindst 6 tegn og indeholder både tal og bogstaver. Er det første gang du logger ind, eller har din Kelvo været spærret skal du indtaste den 6 cifrede kode du har fået udleveret eller tilsendt, for eksempel på c d rom. Luk. Tryk for at lukke hjælpe vinduet.</source>
      <translation>Indtast din adgangskode, der består af mindst 6 tegn og indeholder både tal og bogstaver. Er det første gang du logger ind, eller har din Kelvo været spærret skal du indtaste den 6 cifrede kode du har fået udleveret eller tilsendt, for eksempel på c d rom. Luk. Tryk for at lukke hjælpe vinduet.</translation>
    </message>
  </context>
  <context>
    <name>Torvi_Login_Username_Help</name>
    <message>
      <source>Hjælp til bruger-id</source>
      <translation>Hjælp til bruger-id</translation>
    </message>
    <message>
      <source>Hjælp til bruger I D. Som bruger I D kan du bruge dit: - C P R nummer - kelvo nummer - selvvalgte bruger I D. Er det første gang du logger på skal du bruge dit Kelvo nummer, som du finder i det brev du har fået fra Torvi, i din bank eller hos Borgerservice.</source>
      <translation>Hjælp til bruger I D. Som bruger I D kan du bruge dit: - C P R nummer - kelvo nummer - selvvalgte bruger I D. Er det første gang du logger på skal du bruge dit Kelvo nummer, som du finder i det brev du har fået fra Torvi, i din bank eller hos Borgerservice.</translation>
    </message>
    <message>
      <source>Som bruger-id kan du bruge</source>
      <translation>Som bruger-id kan du bruge</translation>
    </message>
    <message>
      <source>    ▪ dit cpr-nummer (kun for privatpersoner)</source>
      <translation>    ▪ dit cpr-nummer (kun for privatpersoner)</translation>
    </message>
    <message>
      <source>    ▪ dit Kelvo-nummer</source>
      <translation>    ▪ dit Kelvo-nummer</translation>
    </message>
    <message>
      <source>    ▪ dit selvvalgte bruger-id.</source>
      <translation>    ▪ dit selvvalgte bruger-id.</translation>
    </message>
    <message>
      <source>Er det første gang, du logger på, skal du bruge dit Kelvo-nummer, som du finder i det brev, du har fået i din bank, fra Vosk Torvi, et borgerservice- eller skattecenter.</source>
      <translation>Er det første gang, du logger på, skal du bruge dit Kelvo-nummer, som du finder i det brev, du har fået i din bank, fra Vosk Torvi, et borgerservice- eller skattecenter.</translation>
    </message>
    <message>
      <source>Luk</source>
      <translation>Luk</translation>
    </message>
    <message>
      <source>Som bruger i d kan du bruge dit c p r nummer, dit kelvo nummer eller dit selvvalgte bruger i d. Hvis det er første gang du logger på, skal du bruge dit kelvo nummer. Luk. Tryk for at lukke hjælpe vinduet</source>
      <translation>Som bruger i d kan du bruge dit c p r nummer, dit kelvo nummer eller dit selvvalgte bruger i d. Hvis det er første gang du logger på, skal du bruge dit kelvo nummer. Luk. Tryk for at lukke hjælpe vinduet</translation>
    </message>
  </context>
  <context>
    <name>Torvi_OTP</name>
    <message>
      <source>Sidste nøgle på dette kort.&lt;br&gt;Brug nyt kort næste gang.</source>
      <translation>Sidste nøgle på dette kort.&lt;br&gt;Brug nyt kort næste gang.</translation>
    </message>
    <message>
      <source>Du har 1 nøgle tilbage.</source>
      <translation>Du har 1 nøgle tilbage.</translation>
    </message>
    <message>
      <source>Du har %1 nøgler tilbage.</source>
      <translation>Du har %1 nøgler tilbage.</translation>
    </message>
    <message>
      <source>Der opstod en uventet fejl (%0)</source>
      <translation>Der opstod en uventet fejl (%0)</translation>
    </message>
    <message>
      <source>Indtast nøgle</source>
      <translation>Indtast nøgle</translation>
    </message>
    <message>
      <source>Nøglekort: X111-111-111</source>
      <translation>Nøglekort: X111-111-111</translation>
    </message>
    <message>
      <source>Nøglekort nummer</source>
      <translation>Nøglekort nummer</translation>
    </message>
    <message>
      <source>X111-111-111</source>
      <translation>X111-111-111</translation>
    </message>
    <message>
      <source>Hjælp til nøglekortnummer. Tryk for at få hjælp til nøglekortnummer.</source>
      <translation>Hjælp til nøglekortnummer. Tryk for at få hjælp til nøglekortnummer.</translation>
    </message>
    <message>
      <source>XXXX</source>
      <translation type="unfinished" />
    </message>
    <message>
      <source>Denne kode skal du finde på dit nøglekort</source>
      <translation>Denne kode skal du finde på dit nøglekort</translation>
    </message>
    <message>
      <source>Nøgle. Indtast din nøgle her.</source>
      <translation>Nøgle. Indtast din nøgle her.</translation>
    </message>
    <message>
      <source>Hjælp til nøgle. Tryk for at få hjælp til nøgle.</source>
      <translation>Hjælp til nøgle. Tryk for at få hjælp til nøgle.</translation>
    </message>
    <message>
      <source>Fejltekst</source>
      <translation>Fejltekst</translation>
    </message>
    <message>
      <source>Du har %1 nøgler tilbage</source>
      <translation>Du har %1 nøgler tilbage</translation>
    </message>
  </context>
  <context>
    <name>Torvi_OTP_CardNumber_Help</name>
    <message>
      <source>Hjælp til nøglekortnummer</source>
      <translation>Hjælp til nøglekortnummer</translation>
    </message>
    <message>
      <source>Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal. Tjek at du bruger det rigtige kort.</source>
      <translation>Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal. Tjek at du bruger det rigtige kort.</translation>
    </message>
    <message>
      <source>Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal.</source>
      <translation>Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal.</translation>
    </message>
    <message>
      <source>Tjek, at du bruger det rigtige kort.</source>
      <translation>Tjek, at du bruger det rigtige kort.</translation>
    </message>
    <message>
      <source>Luk</source>
      <translation>Luk</translation>
    </message>
    <message>
      <source>Nummeret på nøgle kortet står øvers på kortet. Det består af et bogstav og 9 tal. Luk. Tryk for at lukke hjælpe vinduet.</source>
      <translation>Nummeret på nøgle kortet står øvers på kortet. Det består af et bogstav og 9 tal. Luk. Tryk for at lukke hjælpe vinduet.</translation>
    </message>
  </context>
  <context>
    <name>Torvi_OTP_Help</name>
    <message>
      <source>Hjælp til nøgle</source>
      <translation>Hjælp til nøgle</translation>
    </message>
    <message>
      <source>Hjælp til nøgle. Under havelåge-tegnet på dit nøglekort finder du det 4-cifrede nummer, som vises på skærmen. Indtast de 6 cifre, der står under nøgle-tegnet på dit nøglekort</source>
      <translation>Hjælp til nøgle. Under havelåge-tegnet på dit nøglekort finder du det 4-cifrede nummer, som vises på skærmen. Indtast de 6 cifre, der står under nøgle-tegnet på dit nøglekort</translation>
    </message>
    <message>
      <source>Under # på dit nøglekort finder du det 4-cifrede nummer, som vises på skærmen.</source>
      <translation>Under # på dit nøglekort finder du det 4-cifrede nummer, som vises på skærmen.</translation>
    </message>
    <message>
      <source>Indtast det 6-cifrede tal, der står under</source>
      <translation>Indtast det 6-cifrede tal, der står under</translation>
    </message>
    <message>
      <source>på dit nøglekort.</source>
      <translation>på dit nøglekort.</translation>
    </message>
    <message>
      <source>Luk</source>
      <translation>Luk</translation>
    </message>
    <message>
      <source>Under havelåge tegnet på dit nøglekort finder du det 4 cifrede nummer, som vises på skærmen. Indtast de 6 cifre, der står under nøgle tegnet på dit nøglekort. Luk. Tryk for at lukke hjælpe vinduet.</source>
      <translation>Under havelåge tegnet på dit nøglekort finder du det 4 cifrede nummer, som vises på skærmen. Indtast de 6 cifre, der står under nøgle tegnet på dit nøglekort. Luk. Tryk for at lukke hjælpe vinduet.</translation>
    </message>
  </context>
  <context>
    <name>Torvi_Window</name>
    <message>
      <source>Dialog</source>
      <translation>Dialog</translation>
    </message>
  </context>
</TS>
