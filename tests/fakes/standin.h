#pragma once

#include <QtGlobal>

#include "dictstubserver.h"

namespace fakes {

// Points the three service addresses of this process at the stand-in
// service, which listens already.
inline void pointServiceAt(const DictStubServer &stub)
{
    for (const char *name : {"DRAGDICT_WORD_HOST", "DRAGDICT_SENTENCE_HOST", "DRAGDICT_VOICE_HOST"})
        qputenv(name, stub.baseUrl().toLatin1());
}

} // namespace fakes
