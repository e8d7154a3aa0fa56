#pragma once
// The comparison scripts (scripts/compare-*.sh) build the programs of this folder against older
// trees as well, whose definitions named their data members in upper camel case. EDI_MEMBER
// reaches a member by its name in this tree or by the older one.
#define EDI_MEMBER(object, name, olderName) \
  (*[](auto& o) {                           \
    if constexpr (requires { o.name; }) {   \
      return &o.name;                       \
    } else {                                \
      return &o.olderName;                  \
    }                                       \
  }(object))
