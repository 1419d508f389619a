// The trace's default destination. Until the module's logging is configured, lines have nowhere to go:
// the sink admits nothing, so no trace line is ever built.
#include "pkcs11/framework/Torvi_p11trace.h"

P11TraceSink* Qoz_TraceLoggerSink()
{
    return nullptr;
}

void Qoz_TraceStartLogging() {}
