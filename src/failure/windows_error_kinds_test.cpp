/*
 * Holds a second copy of the Windows error table, arranged by kind, and compares the lookup with
 * it in both directions: listed numbers must give their kind, and a sample of unlisted ones must
 * give Uncategorized. It needs no Windows header, since the numbers are literals.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "failure/system_error.h"

namespace colorpatch {
namespace {

TEST(KindFromWindowsError, EveryRowAndTheRest) {
  struct Row {
    FailureKind kind;
    std::initializer_list<std::int32_t> numbers;
  };
  using K = FailureKind;
  const Row rows[] = {
      {K::NotFound, {2, 3}},
      {K::PermissionDenied, {5, 10013}},
      {K::ConnectionRefused, {10061}},
      {K::ConnectionReset, {10054}},
      {K::HostUnreachable, {1232, 10065}},
      {K::NetworkUnreachable, {1231, 10051}},
      {K::ConnectionAborted, {10053}},
      {K::NotConnected, {10057}},
      {K::AddrInUse, {10048}},
      {K::AddrNotAvailable, {10049}},
      {K::NetworkDown, {10050}},
      {K::BrokenPipe, {109, 232}},
      {K::AlreadyExists, {80, 183}},
      {K::WouldBlock, {10035}},
      {K::NotADirectory, {267}},
      {K::IsADirectory, {336}},
      {K::DirectoryNotEmpty, {145}},
      {K::ReadOnlyFilesystem, {19}},
      {K::InvalidInput, {87, 10022}},
      {K::TimedOut,
       {121, 258, 594, 995, 1053, 1121, 1460, 5910, 7012, 7040, 8014, 8226, 9705, 10060, 13805,
        15402, 15403}},
      {K::StorageFull, {39, 112}},
      {K::NotSeekable, {132}},
      {K::FilesystemQuotaExceeded, {1295}},
      {K::FileTooLarge, {223}},
      {K::ResourceBusy, {170}},
      {K::Deadlock, {1131}},
      {K::CrossesDevices, {17}},
      {K::TooManyLinks, {1142}},
      {K::FilenameTooLong, {206}},
      {K::Unsupported, {120}},
      {K::OutOfMemory, {8, 14}},
  };
  for (const Row& row : rows) {
    for (std::int32_t number : row.numbers) {
      EXPECT_EQ(kind_from_windows_error(number), row.kind) << number;
    }
  }
  // The sample takes gaps between rows (1, 4, 6, 32, 123), a value just below the 10013 row, zero,
  // negatives down to the smallest 32-bit number, and 0x10000002, which is the listed 2 with one
  // high bit added and must not be taken for it.
  for (std::int32_t number : {0, 1, 4, 6, 32, 123, 10000, -1, -2147483647 - 1, 0x10000002}) {
    EXPECT_EQ(kind_from_windows_error(number), K::Uncategorized) << number;
  }
}

}  // namespace
}  // namespace colorpatch
