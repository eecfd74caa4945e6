#include "failure/failure_kind.h"

#include <gtest/gtest.h>

#include <string_view>

namespace colorpatch {
namespace {

TEST(FailureKind, EveryNameInOrder) {
  constexpr std::string_view NAMES[] = {
      "NotFound",
      "PermissionDenied",
      "ConnectionRefused",
      "ConnectionReset",
      "HostUnreachable",
      "NetworkUnreachable",
      "ConnectionAborted",
      "NotConnected",
      "AddrInUse",
      "AddrNotAvailable",
      "NetworkDown",
      "BrokenPipe",
      "AlreadyExists",
      "WouldBlock",
      "NotADirectory",
      "IsADirectory",
      "DirectoryNotEmpty",
      "ReadOnlyFilesystem",
      "FilesystemLoop",
      "StaleNetworkFileHandle",
      "InvalidInput",
      "InvalidData",
      "TimedOut",
      "WriteZero",
      "StorageFull",
      "NotSeekable",
      "FilesystemQuotaExceeded",
      "FileTooLarge",
      "ResourceBusy",
      "ExecutableFileBusy",
      "Deadlock",
      "CrossesDevices",
      "TooManyLinks",
      "FilenameTooLong",
      "ArgumentListTooLong",
      "Interrupted",
      "Other",
      "UnexpectedEof",
      "Unsupported",
      "OutOfMemory",
      "Uncategorized",
  };
  ASSERT_EQ(FAILURE_KIND_COUNT, static_cast<int>(std::size(NAMES)));
  for (int i = 0; i < FAILURE_KIND_COUNT; ++i) {
    EXPECT_EQ(failure_kind_name(static_cast<FailureKind>(i)), NAMES[i]) << i;
  }
  EXPECT_EQ(failure_kind_name(FailureKind::WriteZero), "WriteZero");
  EXPECT_EQ(failure_kind_name(FailureKind::Uncategorized), "Uncategorized");
  // A value outside the enumeration has no name of its own.
  for (const int outside : {FAILURE_KIND_COUNT, FAILURE_KIND_COUNT + 1, 1000}) {
    EXPECT_EQ(failure_kind_name(static_cast<FailureKind>(outside)), "Uncategorized") << outside;
  }
}

}  // namespace
}  // namespace colorpatch
