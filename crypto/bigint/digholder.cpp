/*
 * Allocates library numbers that start as zero and frees them again, stopping the process when
 * map_xfree reports failure.
 */
#include "crypto/bigint/digholder.h"

#include "logging/SimpleLogManager.h"

#include <cstdlib>
#include <new>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {
ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("bigint/digholder.cpp");
}

DigHolder DigHolder::Allocate(uint32_t words)
{
    dig* number = map_xalloc(words);
    if (!number)
        throw std::bad_alloc();
    // Word 0 is cleared so the fresh number counts as zero before any library call writes to it.
    number[0] = 0;
    return DigHolder(number);
}

DigHolder::~DigHolder()
{
    // Also runs for a moved-from holder, which passes nullptr to map_xfree.
    if (map_xfree(number_) != MAP_OK) {
        logger->Error(__LINE__, "The guard word after a number was overwritten; stopping");
        std::abort();
    }
    number_ = nullptr;
}
