// The dictionary documents used as examples of the written form, shared by
// the writer's tests and the dictionary's file tests.
#pragma once

namespace zelvane::json::examples {

// An empty dictionary.
inline constexpr const char* kEmptyDictionary = "{\n  \"items\": {}\n}";

// One item, "Coffee", first seen in "BEVERAGES" on 2026-10-15.
inline constexpr const char* kCoffeeDictionary =
    "{\n"
    "  \"items\": {\n"
    "    \"coffee\": {\n"
    "      \"default_zone\": \"BEVERAGES\",\n"
    "      \"chef_override\": null,\n"
    "      \"last_seen\": \"2026-10-15\"\n"
    "    }\n"
    "  }\n"
    "}";

}  // namespace zelvane::json::examples
