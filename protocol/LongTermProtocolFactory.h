#pragma once

#include "protocol/LongTermProtocol.h"

// Makes a fresh session object for each user action.
class LongTermProtocolFactory {
public:
    virtual ~LongTermProtocolFactory() = default;
    virtual LongTermProtocol getProtocol() = 0;
};

// Builds sessions from the services' objects, none of which it owns.
class LongTermProtocolFactoryImpl : public LongTermProtocolFactory {
public:
    LongTermProtocolFactoryImpl(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                                PcFingerprintProvider* pcFingerprintProvider,
                                SoftwareFingerprintProvider* softwareFingerprintProvider,
                                Configuration* configuration);

    LongTermProtocol getProtocol() override;

private:
    ByteArraySender* sender_;
    RandomNumberGenerator* randomNumberGenerator_;
    PcFingerprintProvider* pcFingerprintProvider_;
    SoftwareFingerprintProvider* softwareFingerprintProvider_;
    Configuration* configuration_;
};
