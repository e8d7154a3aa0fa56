// Operator passwords: salted hashes that verify, and rows kept in the clear compared exactly.
#include "signon/PasswordHash.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace edi::signon {
namespace {

TEST(PasswordHashTest, HashesVerifyAndPlainRowsCompareExactly) {
  const std::string hash = StoredPasswordValue("abc", false);
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_LT(hash.size(), 128u);
  EXPECT_NE(hash, StoredPasswordValue("abc", false));  // salted
  EXPECT_TRUE(PasswordMatches(hash, "abc"));
  EXPECT_FALSE(PasswordMatches(hash, "abd"));
  EXPECT_EQ(StoredPasswordValue("abc", true), "abc");
  const std::tuple<const char*, const char*, bool> plain[] = {
      {"abc", "abc", true}, {"abc", "ab", false}, {"ab", "abc", false}, {"", "", true}, {"abc", "ABC", false},
  };
  for (const auto& [stored, entered, same] : plain) {
    EXPECT_EQ(PasswordMatches(stored, entered), same) << stored << "/" << entered;
  }
}

}  // namespace
}  // namespace edi::signon
