#pragma once

#include "merge/LooseKeyMatcher.h"

#include <string>
#include <string_view>
#include <vector>

namespace vostrel::testing {

/// Whether `a` and `b` are the same key under `readings`, worked out straight
/// from the readings' definitions, independently of merge::canonicalKey: the
/// texts as UTF-16, blanks trimmed, full-width forms and letters mapped one
/// character at a time; numbers compared by writing both out in full (so only
/// for exponents of a few thousand at most, as test keys have).
bool referenceEqualUnder(std::string_view a, std::string_view b, merge::KeyReadings readings);

/// The loose matching rule done literally: for each source key every table row
/// from row 0 is compared exactly until one is equal; when none is, every
/// table row from row 0 under the readings (a key empty under them matching
/// none); the reading a loose match counts under is the first whose readings
/// up to it make the two keys equal. The grid collisions: table rows whose key
/// no row above holds, equal under the readings (and not empty) to a row
/// above. Quadratic: the reference the index is checked against.
merge::LooseMatches referenceMatchKeysLoosely(const std::vector<std::string>& tableKeys,
                                              const std::vector<std::string>& sourceKeys,
                                              merge::KeyReadings readings);

} // namespace vostrel::testing
