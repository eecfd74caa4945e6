#include "file_access/open_arguments.h"

#include <gtest/gtest.h>

namespace colorpatch {
namespace {

// The numbers are written out, so that a wrong named constant shows here too.
TEST(OpenArguments, EachOpenAsksExactlyThis) {
  struct Case {
    OpenPurpose purpose;
    OpenArguments expected;
  };
  const Case cases[] = {
      {OpenPurpose::PathExists, {0, 7, 3, 0x02000000}},
      {OpenPurpose::CreateOutput, {0x40000000, 7, 1, 0x00200000}},
      {OpenPurpose::OpenInput, {0x80000000, 7, 3, 0}},
  };
  for (const Case& c : cases) {
    const OpenArguments got = open_arguments(c.purpose);
    EXPECT_EQ(got.access, c.expected.access) << static_cast<int>(c.purpose);
    EXPECT_EQ(got.share, c.expected.share) << static_cast<int>(c.purpose);
    EXPECT_EQ(got.disposition, c.expected.disposition) << static_cast<int>(c.purpose);
    EXPECT_EQ(got.flags, c.expected.flags) << static_cast<int>(c.purpose);
  }
}

}  // namespace
}  // namespace colorpatch
