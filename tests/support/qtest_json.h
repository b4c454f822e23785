#pragma once

// Included before every test of the Windows build (tests/CMakeLists.txt). QtTest's own printer
// asks whether QDebug can print a value; for JSON the question goes through the JSON type's
// conversions to every type QDebug prints, among them Windows' MSG, which Qt only declares, and
// the test fails to compile. JSON prints as its own text instead.
#include "base/json.h"

#include <QtTest>

namespace QTest {
template<>
inline char* toString(const tamora::Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest
