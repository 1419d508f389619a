/*
 * Holds pointers to the services, none of them owned, and builds a new LongTermProtocol from them
 * on each getProtocol call, so every session is made from the same services.
 */
#include "protocol/LongTermProtocolFactory.h"

LongTermProtocolFactoryImpl::LongTermProtocolFactoryImpl(ByteArraySender* sender,
                                                         RandomNumberGenerator* randomNumberGenerator,
                                                         PcFingerprintProvider* pcFingerprintProvider,
                                                         SoftwareFingerprintProvider* softwareFingerprintProvider,
                                                         Configuration* configuration)
    : sender_(sender)
    , randomNumberGenerator_(randomNumberGenerator)
    , pcFingerprintProvider_(pcFingerprintProvider)
    , softwareFingerprintProvider_(softwareFingerprintProvider)
    , configuration_(configuration)
{
}

LongTermProtocol LongTermProtocolFactoryImpl::getProtocol()
{
    // configuration_ is dereferenced here, so it must point to a live Configuration whenever a
    // session is made.
    return LongTermProtocol(sender_, randomNumberGenerator_, pcFingerprintProvider_, softwareFingerprintProvider_,
                            *configuration_);
}
