#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace asn1 {
class Asn1Reader;
}

// An AttributeTypeAndValue (X.501): the OBJECT IDENTIFIER's content bytes and the decoded DirectoryString.
class Atav {
public:
    static Atav Parse(asn1::Asn1Reader& reader);

    bool equals(const Atav& other) const;
    // "CN=value" for the known attribute types, else the sub-identifiers joined by "." ("85.4.97=value").
    QString toString() const;

    QByteArray type;
    QString value;
};

// A RelativeDistinguishedName: a SET of attributes, kept and compared in encoding order.
class Rdn {
public:
    static Rdn Parse(asn1::Asn1Reader& reader);

    bool equals(const Rdn& other) const;
    // The value of the first attribute of this type, or null; valid while this RDN lives unchanged.
    const QString* FindAtav(const QByteArray& type) const;
    QString toString() const;

    QList<Atav> atavs;
};

// A Name (RDNSequence), RDNs in encoding order.
class Name {
public:
    static Name Parse(asn1::Asn1Reader& reader);

    bool equals(const Name& other) const;
    const QString* GetFirstInstanceOfType(const QByteArray& type) const;
    const QString* commonName() const;
    const QString* organizationName() const;
    const QString* organizationalUnitName() const;
    // The RDN texts joined by ",", last RDN first, without blanks or escaping.
    QString toString() const;

    QList<Rdn> rdns;
};
