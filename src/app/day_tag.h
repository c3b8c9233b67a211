// The tag of the kept day: a random strong entity tag that names one
// successful upload, so that a page can ask for the report of exactly the
// day it shows (If-Match) and tell cheaply whether that day is still kept.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::app {

// A new tag in its quoted header form ("\"<32 hexadecimal digits>\""), from
// the system's secure generator, so that no two uploads, before or after a
// restart, share one. Throws std::runtime_error when the generator fails.
std::string new_day_tag();

// Whether an If-Match field value admits the current tag (quoted form, ""
// when no day is kept): "*" admits any kept day; otherwise the value is a
// comma-separated list of entity tags of which one must equal the current
// tag by strong comparison (weak tags never match). A value that is not
// such a list admits nothing.
bool if_match_admits(std::string_view field_value, std::string_view current_tag);

// Whether an If-None-Match field value admits the current tag: "*" admits
// only while no day is kept; a list of entity tags admits unless one of them
// names the current tag (weak comparison: W/ is ignored). A value that is
// not such a list admits nothing.
bool if_none_match_admits(std::string_view field_value, std::string_view current_tag);

}  // namespace zelvane::app
