// The engine's assertions: programming errors stop the engine with the condition's text.
// They stay on in every build; bad input never reaches them.
#pragma once

#include <cstdio>
#include <cstdlib>

#define ENGINE_CHECK(condition, text)                                                        \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, __FILE__, \
                         __LINE__);                                                          \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
