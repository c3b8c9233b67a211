// POST /generate against the running program: the requested zones and their
// default, bodies that count as empty, overrides between two reports, the
// logo looked up per request, damaged logos, the refusals, reports asked for
// one tagged day (If-Match) and a full temporary folder.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "app/web/web.h"
#include "tests/http/upload_support.h"
#include "tests/support/png_fixture/png_fixture.h"
#include "text/regex.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The exact body the route answers when no orders are kept, compared byte for byte, so its spacing
// and escaped quotes must match what the server writes.
constexpr const char* kNoOrdersLoaded = R"({"error":"No orders loaded. Upload PDFs first."})";
// The inner quotes around zones are JSON escapes inside the raw string, so the body compared is
// the server's text with a backslash before each of those quotes.
constexpr const char* kZonesNotTexts = R"({"error":"\"zones\" must be a list of zone names."})";
// The body of the 412 answer when If-Match names a tag other than that of the day now kept.
constexpr const char* kDayReplaced =
    R"({"error":"Another upload replaced this day. Upload the day again."})";

// A 2 x 2 PNG.
constexpr unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xb8,
    0x63, 0xea, 0x0a, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x27, 0xd2, 0x05, 0x59, 0xa7, 0x30, 0x37,
    0xb1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The length is given by sizeof, so the zero bytes inside the table are kept; a constructor from a
// plain char pointer would stop at the first zero byte.
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

// One order with one item in each of three zones, so a test can tell which zones a report covers
// by which item names its text holds: the default report shows the rib and the salad but not the
// lemon bars.
OrderSpec day_order() {
  OrderSpec order;
  order.order_no = "58801";
  order.guests = 30;
  order.items = {{30, "Braised Short Rib", "HOT LINE"},
                 {30, "Garden Salad", "COLD LINE"},
                 {30, "Lemon Bars", "BAKERY / DESSERT"}};
  return order;
}

// A plain substring test, used on the extracted PDF text and on raw PDF bytes alike.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// All tests of this suite share one server, and the day is uploaded once for all of them. A test
// that changes the dictionary or writes the logo must undo that before it ends, or the tests that
// run after it see the change.
class Report : public SharedServer<Report> {
 protected:
  static void SetUpTestSuite() {
    SharedServer::SetUpTestSuite();
    // Uploading here rather than in each test keeps one day for the whole suite; a failure stops
    // the setup and is shown with the server's answer.
    const HttpResponse answer = server_->upload({{"day.pdf", order_pdf(day_order())}});
    ASSERT_EQ(answer.status, 200) << answer.body;
  }
  // The text of a report that must succeed.
  static std::string report_text(const std::string& body) {
    // EXPECT rather than ASSERT lets the caller's own checks run too, and each failure is reported
    // with the body that caused it.
    const HttpResponse report = server_->post_json("/generate", body);
    EXPECT_EQ(report.status, 200) << body << " -> " << report.body;
    // A refused report has no PDF to read, so the empty text makes the caller's has() checks fail
    // instead of parsing an error body.
    if (report.status != 200) return "";
    return pdf_text(report.body);
  }
};

TEST(ReportWithoutOrders, AnswersNoOrdersLoaded) {
  Server fresh;
  // A new server that has never had an upload, so every request here meets the no-orders case.
  const HttpResponse answer = fresh.post_json("/generate", R"({"zones": ["HOT LINE"]})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, kNoOrdersLoaded);
  // The body is read before the kept orders are looked at.
  EXPECT_EQ(fresh.instance()
                .request("POST", "/generate",
                         {{"Cookie", fresh.cookie()}, {"Content-Type", "text/plain"}}, "{}")
                .status,
            415);
  // Bodies that are not JSON, the empty body included, are refused by the reading of the body
  // before the missing orders can be named.
  EXPECT_EQ(fresh.post_json("/generate", "{").status, 400);
  EXPECT_EQ(fresh.post_json("/generate", "").status, 400);
  // No refusal creates a report file.
  EXPECT_TRUE(fresh.temp_files("prep_").empty());
}

TEST(ReportWithoutOrders, NoOrdersComesBeforeTheZonesAreLookedAt) {
  Server fresh;
  // Valid, malformed and missing zones alike get the no-orders answer, which shows the orders are
  // checked before the zones are looked at.
  for (const char* body :
       {R"({"zones": null})", R"({"zones": "HOT LINE"})", R"({"zones": ["HOT LINE", 5]})",
        R"({"zones": {"HOT LINE": 1}})", R"({"zones": []})", "{}", "null"}) {
    SCOPED_TRACE(body);
    const HttpResponse answer = fresh.post_json("/generate", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, kNoOrdersLoaded);
  }
}

TEST_F(Report, FalseBodiesMeanTheHotAndColdLines) {
  // Each of these bodies is empty or false as JSON, and each gets the default hot and cold lines;
  // the list [1] is true and ends in a 500 instead.
  for (const char* body : {"{}", "null", "false", "0", "\"\"", "[]"}) {
    SCOPED_TRACE(body);
    const std::string text = report_text(body);
    EXPECT_TRUE(has(text, "Braised Short Rib")) << text;
    EXPECT_TRUE(has(text, "Garden Salad"));
    EXPECT_FALSE(has(text, "Lemon Bars"));
  }
}

TEST_F(Report, ZonesAsRequested) {
  // The item's zone is written with spaces around the slash and the request without them, yet the
  // lemon bars are found, so the spaces do not stop the zone from matching.
  const std::string bakery = report_text(R"({"zones": ["BAKERY/DESSERT"]})");
  EXPECT_TRUE(has(bakery, "Lemon Bars"));
  EXPECT_FALSE(has(bakery, "Garden Salad"));
  // An empty list is accepted and gives a report that lists none of the items.
  const std::string none = report_text(R"({"zones": []})");
  EXPECT_FALSE(has(none, "Braised Short Rib"));
  EXPECT_FALSE(has(none, "Lemon Bars"));
  // A zone in lower case and a repeated zone are accepted, and an unknown key is ignored.
  EXPECT_TRUE(
      has(report_text(R"({"zones": ["hot line", "HOT LINE"], "other": 1})"), "Braised Short Rib"));
}

TEST_F(Report, BodiesThatAreRefused) {
  // Each of these has zones that are not a list holding only text, so each gets the same 400 and
  // the same message.
  for (const char* body : {R"({"zones": "HOT LINE"})", R"({"zones": null})",
                           R"({"zones": ["HOT LINE", 5]})", R"({"zones": {"HOT LINE": 1}})"}) {
    SCOPED_TRACE(body);
    const HttpResponse answer = server_->post_json("/generate", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, kZonesNotTexts);
  }
  // A true value that is not an object is a failure of the route.
  for (const char* body : {"[1]", "1", "\"zones\"", "true"}) {
    SCOPED_TRACE(body);
    const HttpResponse answer = server_->post_json("/generate", body);
    EXPECT_EQ(answer.status, 500);
    // rfind with start 0 tests only whether the content type begins with text/html.
    EXPECT_EQ(answer.header("content-type").rfind("text/html", 0), 0u);
  }
}

TEST_F(Report, AnOverrideBetweenTwoReportsMovesTheItem) {
  // The server is shared, so the test counts the report files that are already there instead of
  // expecting none.
  const size_t reports_before = server_->temp_files("prep_").size();
  const std::string cold = R"({"zones": ["COLD LINE"]})";
  EXPECT_TRUE(has(report_text(cold), "Garden Salad"));

  // The item is named here in lower case, yet the change still applies to the order's Garden
  // Salad, so item names match without regard to case.
  const HttpResponse set =
      server_->post_json("/dictionary/update", R"({"item": "garden salad", "zone": "HOT LINE"})");
  ASSERT_EQ(set.status, 200);
  EXPECT_FALSE(has(report_text(cold), "Garden Salad"));
  EXPECT_TRUE(has(report_text(R"({"zones": ["HOT LINE"]})"), "Garden Salad"));
  // No report leaves its file behind once it is sent.
  EXPECT_EQ(server_->temp_files("prep_").size(), reports_before);

  // Resetting gives the salad back its own zone, so the tests that run after this one see the
  // order as it was uploaded.
  ASSERT_EQ(
      server_->post_json("/dictionary/update", R"({"item": "Garden Salad", "action": "reset"})")
          .status,
      200);
  EXPECT_TRUE(has(report_text(cold), "Garden Salad"));
}

TEST_F(Report, TheLogoIsLookedUpAtEachRequest) {
  // Returns the raw PDF bytes rather than the extracted text, since an image shows only as the
  // /Subtype /Image entry in the file itself.
  const auto report_bytes = [] {
    const HttpResponse report = server_->post_json("/generate", "{}");
    EXPECT_EQ(report.status, 200);
    return report.body;
  };
  EXPECT_FALSE(has(report_bytes(), "/Subtype /Image"));
  // The file is written while the server runs, and the very next report draws it, so the logo is
  // read again for each report.
  server_->instance().write_file("morvith_logo.png", kPng);
  EXPECT_TRUE(has(report_bytes(), "/Subtype /Image"));

  // A logo that is no image fails the layout: a 500 with the report's message
  // and no file left behind.
  server_->instance().write_file("morvith_logo.png", "this is no image");
  const size_t reports_before = server_->temp_files("prep_").size();
  const HttpResponse failed = server_->post_json("/generate", "{}");
  EXPECT_EQ(failed.status, 500);
  const ordered_json body = body_json(failed);
  // The answer holds exactly one member, the error, and nothing else.
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body.at("error").get<std::string>().rfind("Failed to generate report: ", 0), 0u)
      << failed.body;
  EXPECT_EQ(server_->temp_files("prep_").size(), reports_before);

  // The logo is removed so that later tests in the shared suite start without one.
  fs::remove(server_->instance().path("morvith_logo.png"));
  EXPECT_FALSE(has(report_bytes(), "/Subtype /Image"));
}

TEST_F(Report, ADamagedLogoFailsThatReportOnlyAndTheServerGoesOn) {
  const std::string logo = noisy_png_bytes(48, 48);
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Each case keeps the first part of the logo; for a 1000-byte logo cut to 30 %, 1000 times 30
  // divided by 100 keeps 300 bytes. The multiplication comes first, so the integer division does
  // not round the fraction down to zero.
  for (int percent : {10, 30, 50, 70, 90}) {
    cases.push_back({"cut to " + std::to_string(percent) + " %",
                     logo.substr(0, logo.size() * static_cast<size_t>(percent) / 100)});
  }
  cases.push_back({"one flipped byte in the image data", with_flipped_image_byte(logo)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->instance().write_file("morvith_logo.png", c.bytes);
    const HttpResponse failed = server_->post_json("/generate", "{}");
    EXPECT_EQ(failed.status, 500);
    const std::string message = body_json(failed).at("error").get<std::string>();
    EXPECT_EQ(message.rfind("Failed to generate report: ", 0), 0u) << message;
    // The cause is the message after its fixed prefix; the log must hold the same cause after its
    // own prefix, so the answer and the log name the same failure.
    const std::string cause = message.substr(std::string("Failed to generate report: ").size());
    // wait_for_text returns the log as it stands; the search on it fails if the line never
    // arrived.
    EXPECT_NE(server_->instance()
                  .wait_for_text("zelvane.log", "Report generation failed: " + cause)
                  .find("Report generation failed: " + cause),
              std::string::npos);
    // The earlier tests already show that no report leaves a file behind, so none may be present
    // here either.
    EXPECT_TRUE(server_->temp_files("prep_").empty());
  }
  // The same process still answers, with the logo once it is whole again.
  server_->instance().write_file("morvith_logo.png", logo);
  const HttpResponse whole = server_->post_json("/generate", "{}");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(has(whole.body, "/Subtype /Image"));
  fs::remove(server_->instance().path("morvith_logo.png"));
}

// A second order with a different number and a single item, so a report of it is recognised by
// Mushroom Risotto alone.
OrderSpec other_order_of_the_day() {
  OrderSpec order;
  order.order_no = "58802";
  order.guests = 12;
  order.items = {{12, "Mushroom Risotto", "HOT LINE"}};
  return order;
}

// Requests for the report of one tagged day, as a page that shows that day
// sends them; each test starts its own program, since uploads change the day.
class ReportOfATaggedDay : public ::testing::Test {
 protected:
  // Sends the session cookie, the JSON content type and the given If-Match value, with an empty
  // object as the default body.
  HttpResponse generate_if_match(const std::string& if_match, const std::string& body = "{}") {
    return server_.instance().request("POST", "/generate",
                                      {{"Cookie", server_.cookie()},
                                       {"Content-Type", "application/json"},
                                       {"If-Match", if_match}},
                                      body);
  }
  // The ETag of a successful upload of `order`, with `cookie` (this server's
  // own when empty).
  std::string upload_tag(const OrderSpec& order, const std::string& cookie = "") {
    // The upload is made with the given cookie, so a second signed-in browser can replace the day
    // this server's own cookie uploaded.
    const HttpResponse answer = server_.upload({{"day.pdf", order_pdf(order)}}, cookie);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.header("etag");
  }
  // The tag that the status route reports for the day now kept.
  std::string status_tag() { return server_.get("/api/status").header("etag"); }

  // Each test gets a program of its own, so one test's uploads never change another test's day.
  Server server_;
};

TEST_F(ReportOfATaggedDay, EachUploadTagsTheDayAndStatusAnswersTheTagKept) {
  const HttpResponse before = server_.get("/api/status");
  // Before any upload there is no day, and so no tag in the status answer.
  EXPECT_EQ(before.headers.count("etag"), 0u);
  EXPECT_EQ(before.header("cache-control"), "no-store");

  const HttpResponse first = server_.upload({{"day.pdf", order_pdf(day_order())}});
  ASSERT_EQ(first.status, 200);
  const std::string first_tag = first.header("etag");
  // The tag is 32 lowercase hex digits in double quotes, with no W/ prefix, so it is a strong tag.
  EXPECT_TRUE(text::Regex("^\"[0-9a-f]{32}\"$").search(first_tag)) << first_tag;
  EXPECT_EQ(first.header("cache-control"), "no-store");
  EXPECT_EQ(status_tag(), first_tag);

  // The same files again make a new day with a new tag.
  const std::string second_tag = upload_tag(day_order());
  EXPECT_NE(second_tag, first_tag);
  EXPECT_EQ(status_tag(), second_tag);

  // A refused upload keeps the day and its tag, and answers none.
  const HttpResponse refused = server_.upload({{"notes.txt", "not a pdf", "files", "text/plain"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.headers.count("etag"), 0u);
  EXPECT_EQ(status_tag(), second_tag);
}

TEST_F(ReportOfATaggedDay, PrintsOnlyTheDayItNames) {
  const std::string mine = upload_tag(day_order());
  const std::string report_of_mine = pdf_text(generate_if_match(mine).body);
  EXPECT_TRUE(has(report_of_mine, "Braised Short Rib")) << report_of_mine;

  // Another browser's upload of the same date replaces the day.
  const std::string theirs = upload_tag(other_order_of_the_day(), server_.sign_in());
  const size_t reports_before = server_.temp_files("prep_").size();
  const HttpResponse refused = generate_if_match(mine);
  EXPECT_EQ(refused.status, 412);
  EXPECT_EQ(refused.body, kDayReplaced);
  EXPECT_EQ(refused.header("content-type"), "application/json");
  EXPECT_EQ(refused.header("cache-control"), "no-store");
  // The refusal happens before any report file is created.
  EXPECT_EQ(server_.temp_files("prep_").size(), reports_before);

  struct Case {
    std::string if_match;
    int status;
  };
  // A list passes when any of its tags matches, and * passes whenever a day is kept. A weak tag or
  // a tag without its quotes never matches.
  const std::vector<Case> cases = {
      {theirs, 200},
      {mine + ", " + theirs, 200},
      {"*", 200},
      {"W/" + theirs, 412},                        // weak tags never match
      {theirs.substr(1, theirs.size() - 2), 412},  // unquoted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_match);
    const HttpResponse answer = generate_if_match(c.if_match);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 200) {
      // Each report that passes must be of the replacing day.
      EXPECT_TRUE(has(pdf_text(answer.body), "Mushroom Risotto"));
    }
  }
  // Without If-Match the report is of the day kept, as always.
  const HttpResponse unconditional = server_.post_json("/generate", "{}");
  EXPECT_EQ(unconditional.status, 200);
  EXPECT_TRUE(has(pdf_text(unconditional.body), "Mushroom Risotto"));
}

TEST_F(ReportOfATaggedDay, TheTestComesAfterTheBodyIsReadAndBeforeItsZones) {
  const std::string old_tag = upload_tag(day_order());
  upload_tag(day_order());
  // A body that is not JSON is refused before the tag is tested, even though the tag is stale.
  EXPECT_EQ(generate_if_match(old_tag, "{").status, 400);  // not JSON: the layer's answer
  // A stale tag wins over zones that would be refused, so the tag is tested before the zones.
  EXPECT_EQ(generate_if_match(old_tag, R"({"zones": null})").status, 412);
  // With the tag kept, the zones are tested as without If-Match.
  const HttpResponse zones = generate_if_match(status_tag(), R"({"zones": null})");
  EXPECT_EQ(zones.status, 400);
  EXPECT_EQ(zones.body, kZonesNotTexts);
}

TEST_F(ReportOfATaggedDay, AfterARestartNoEarlierTagMatches) {
  const std::string before_restart = upload_tag(day_order());
  server_.instance().stop();
  {
    // TMPDIR is set only while start runs, so the restarted program uses the same temporary folder
    // as before, which temp_files inspects.
    const ScopedEnvironment tmpdir("TMPDIR", server_.temp_folder());
    ASSERT_TRUE(server_.instance().start()) << server_.instance().standard_error();
  }
  // No tag after the restart: the uploaded day was not kept across it.
  EXPECT_EQ(server_.get("/api/status").headers.count("etag"), 0u);
  // Even * fails here, with the no-orders body, because no day is kept for it to match.
  for (const std::string& if_match : {before_restart, std::string("*")}) {
    SCOPED_TRACE(if_match);
    const HttpResponse answer = generate_if_match(if_match);
    EXPECT_EQ(answer.status, 412);
    EXPECT_EQ(answer.body, kNoOrdersLoaded);
  }
  // The same day uploaded again gets a tag of its own.
  const std::string after_restart = upload_tag(day_order());
  EXPECT_NE(after_restart, before_restart);
  EXPECT_EQ(generate_if_match(before_restart).status, 412);
  EXPECT_EQ(generate_if_match(after_restart).status, 200);
}

// A small tmpfs over the server's temporary folder, in a mount namespace of
// this test's own (the server, started afterwards, shares it). Needs root.
class ReportOnAFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test, with the reason given, where private mounts cannot be made.
    if (const auto why = private_mounts_unavailable()) GTEST_SKIP() << *why;
    server_ = std::make_unique<Server>();
    // The day is uploaded before the tmpfs is mounted, so the upload never meets a full disk.
    ASSERT_EQ(server_->upload({{"day.pdf", order_pdf(day_order())}}).status, 200);
    ASSERT_EQ(mount("tmpfs", server_->temp_folder().c_str(), "tmpfs", 0, "size=64k"), 0)
        << std::strerror(errno);
    // Set only after a successful mount, so TearDown unmounts only a tmpfs this test mounted;
    // MNT_DETACH lets the unmount go through even while the folder is still in use.
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(server_->temp_folder().c_str(), MNT_DETACH);
  }

  // Fills the temporary folder to its last byte.
  void fill() const {
    const std::string path = server_->temp_folder() + "/filler";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    // The loop keeps going after a short write and stops only when write returns 0 or -1, so every
    // last byte is used; the errno check then confirms that the stop came from ENOSPC.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }

  std::unique_ptr<Server> server_;
  bool mounted_ = false;
};

TEST_F(ReportOnAFullDisk, NamesTheCauseAndLeavesNoPartialFile) {
  fill();
  const HttpResponse report = server_->post_json("/generate", "{}");
  EXPECT_EQ(report.status, 500);
  const std::string message = body_json(report).at("error").get<std::string>();
  EXPECT_EQ(message.rfind("Failed to generate report: ", 0), 0u) << message;
  // The text that strerror gives for ENOSPC reaches the answer's message.
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_TRUE(server_->temp_files("prep_").empty());

  // The dictionary export also needs the temporary folder, so it fails too, and it leaves no dict_
  // file.
  const HttpResponse exported = server_->get("/dictionary/export");
  EXPECT_EQ(exported.status, 500);
  EXPECT_TRUE(server_->temp_files("dict_").empty());

  // With room again both work, and neither leaves its file behind.
  fs::remove(server_->temp_folder() + "/filler");
  EXPECT_EQ(server_->post_json("/generate", "{}").status, 200);
  EXPECT_EQ(server_->get("/dictionary/export").status, 200);
  // The empty prefix asks for files of any name, so neither route left anything behind once the
  // filler was removed.
  EXPECT_TRUE(server_->temp_files("").empty());
}

}  // namespace
}  // namespace zelvane::testing
