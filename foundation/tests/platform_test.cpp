// The platform seam where a test can reach it.

#if defined(_WIN32)
// clang-format off
#include <windows.h>
// clang-format on
#endif

#include <gtest/gtest.h>

#include "foundation/platform.hpp"

namespace {

#if defined(_WIN32)
// Japanese output needs UTF-8 on the console; the shell that shares the console
// gets its own code page (CP932 on a Japanese Windows) back.
TEST(Console, CarriesUtf8UntilRestored) {
  if (GetConsoleOutputCP() == 0 && !AllocConsole()) {
    GTEST_SKIP() << "AllocConsole gives no console here (so under Wine in CI)";
  }
  ASSERT_TRUE(SetConsoleOutputCP(932));
  foundation::prepare_console();
  EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  foundation::prepare_console();  // a second call keeps the first code page
  foundation::restore_console();
  EXPECT_EQ(GetConsoleOutputCP(), 932u);
}
#endif

}  // namespace
