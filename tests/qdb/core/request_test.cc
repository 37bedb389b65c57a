// request_test.cc: request blocks and their reply records.
#include <gtest/gtest.h>

#include "coreapi/core_Error.h"
#include "coreapi/core_Request.h"

namespace {

// Sends requests to a server held in the test, whose answer and return code are set beforehand. A
// block declares its reply fields, a server is bound, and a call then copies the answer's values
// into the fields of the same name. A nonzero code makes the call fail and leaves an error
// pending.
class FixedServer : public core_RequestServer {
 public:
  std::vector<std::pair<std::string, std::string>> answer;
  long code = 0;
  unsigned lastNumber = 0;
  long SendRawRequest(unsigned n, const core_RequestBlock&,
                      std::vector<std::pair<std::string, std::string>>* reply,
                      std::string* error) override {
    lastNumber = n;
    *reply = answer;
    if (code) *error = "refused";
    return code;
  }
};

TEST(RequestBlock, RepliesLandInTheLayoutAndFailuresLeaveZeros) {
  // 16 + 4 + 4 bytes use up the record's 24, so not even one more byte fits.
  core_RequestBlock b(21, 24);
  EXPECT_TRUE(b.AddReplyField("DI", 16, 36));
  EXPECT_TRUE(b.AddReplyField("DR", 4, 2));
  EXPECT_TRUE(b.AddReplyField("DA", 4, 2));
  EXPECT_FALSE(b.AddReplyField("XX", 1, 2)) << "the record is full";

  FixedServer server;
  // Twenty letters are cut to 15 plus the NUL in the 16-byte field; dr matches DR, and 4294967295
  // is the largest number 4 bytes hold.
  server.answer = {{"DI", std::string(20, 'Q')}, {"dr", "4294967295"}, {"DA", "40"}, {"ZZ", "9"}};
  core_RequestBindServer(&server, nullptr);
  ASSERT_EQ(0, core_RequestCall(&b, 10007));
  EXPECT_EQ(10007u, server.lastNumber);
  EXPECT_EQ(std::string(15, 'Q'), b.GetText("DI")) << "text is cut and keeps its NUL";
  EXPECT_EQ(4294967295u, b.GetNumber("DR"));
  EXPECT_EQ(40u, b.GetNumber("DA"));
  EXPECT_EQ(0u, b.GetNumber("ZZ"));

  // The server still fills in its answer, so the zeros below show that a failed call keeps none of
  // it.
  server.code = 5;
  core_ErrorReset();
  EXPECT_NE(0, core_RequestCall(&b, 10007));
  EXPECT_EQ(0u, b.GetNumber("DA"));
  EXPECT_EQ("", b.GetText("DI"));
  EXPECT_TRUE(core_ErrorPending());

  // Only the bound server unbinds it; then requests fail.
  server.code = 0;
  FixedServer other;
  core_RequestUnbindServer(&other);
  EXPECT_EQ(0, core_RequestCall(&b, 10004));
  core_RequestUnbindServer(&server);
  core_ErrorReset();
  EXPECT_NE(0, core_RequestCall(&b, 10004));
  EXPECT_TRUE(core_ErrorPending());
}

}  // namespace
