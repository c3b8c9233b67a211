// POST /generate against the running program: the requested zones and their
// default, bodies that count as empty, overrides between two reports, the
// logo looked up per request, damaged logos, the refusals, and a full
// temporary folder.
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

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kNoOrdersLoaded = R"({"error":"No orders loaded. Upload PDFs first."})";
constexpr const char* kZonesNotTexts = R"({"error":"\"zones\" must be a list of zone names."})";

// A 2 x 2 PNG.
constexpr unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xb8,
    0x63, 0xea, 0x0a, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x27, 0xd2, 0x05, 0x59, 0xa7, 0x30, 0x37,
    0xb1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

OrderSpec day_order() {
  OrderSpec order;
  order.order_no = "58801";
  order.guests = 30;
  order.items = {{30, "Braised Short Rib", "HOT LINE"},
                 {30, "Garden Salad", "COLD LINE"},
                 {30, "Lemon Bars", "BAKERY / DESSERT"}};
  return order;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Report : public SharedServer<Report> {
 protected:
  static void SetUpTestSuite() {
    SharedServer::SetUpTestSuite();
    const HttpResponse answer = server_->upload({{"day.pdf", order_pdf(day_order())}});
    ASSERT_EQ(answer.status, 200) << answer.body;
  }
  // The text of a report that must succeed.
  static std::string report_text(const std::string& body) {
    const HttpResponse report = server_->post_json("/generate", body);
    EXPECT_EQ(report.status, 200) << body << " -> " << report.body;
    if (report.status != 200) return "";
    return pdf_text(report.body);
  }
};

TEST(ReportWithoutOrders, AnswersNoOrdersLoaded) {
  Server fresh;
  const HttpResponse answer = fresh.post_json("/generate", R"({"zones": ["HOT LINE"]})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, kNoOrdersLoaded);
  // The body is read before the kept orders are looked at.
  EXPECT_EQ(fresh.instance()
                .request("POST", "/generate",
                         {{"Cookie", fresh.cookie()}, {"Content-Type", "text/plain"}}, "{}")
                .status,
            415);
  EXPECT_EQ(fresh.post_json("/generate", "{").status, 400);
  EXPECT_EQ(fresh.post_json("/generate", "").status, 400);
  EXPECT_TRUE(fresh.temp_files("prep_").empty());
}

TEST(ReportWithoutOrders, NoOrdersComesBeforeTheZonesAreLookedAt) {
  Server fresh;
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
  for (const char* body : {"{}", "null", "false", "0", "\"\"", "[]"}) {
    SCOPED_TRACE(body);
    const std::string text = report_text(body);
    EXPECT_TRUE(has(text, "Braised Short Rib")) << text;
    EXPECT_TRUE(has(text, "Garden Salad"));
    EXPECT_FALSE(has(text, "Lemon Bars"));
  }
}

TEST_F(Report, ZonesAsRequested) {
  const std::string bakery = report_text(R"({"zones": ["BAKERY/DESSERT"]})");
  EXPECT_TRUE(has(bakery, "Lemon Bars"));
  EXPECT_FALSE(has(bakery, "Garden Salad"));
  const std::string none = report_text(R"({"zones": []})");
  EXPECT_FALSE(has(none, "Braised Short Rib"));
  EXPECT_FALSE(has(none, "Lemon Bars"));
  EXPECT_TRUE(
      has(report_text(R"({"zones": ["hot line", "HOT LINE"], "other": 1})"), "Braised Short Rib"));
}

TEST_F(Report, BodiesThatAreRefused) {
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
    EXPECT_EQ(answer.header("content-type").rfind("text/html", 0), 0u);
  }
}

TEST_F(Report, AnOverrideBetweenTwoReportsMovesTheItem) {
  const size_t reports_before = server_->temp_files("prep_").size();
  const std::string cold = R"({"zones": ["COLD LINE"]})";
  EXPECT_TRUE(has(report_text(cold), "Garden Salad"));

  const HttpResponse set =
      server_->post_json("/dictionary/update", R"({"item": "garden salad", "zone": "HOT LINE"})");
  ASSERT_EQ(set.status, 200);
  EXPECT_FALSE(has(report_text(cold), "Garden Salad"));
  EXPECT_TRUE(has(report_text(R"({"zones": ["HOT LINE"]})"), "Garden Salad"));
  // No report leaves its file behind once it is sent.
  EXPECT_EQ(server_->temp_files("prep_").size(), reports_before);

  ASSERT_EQ(
      server_->post_json("/dictionary/update", R"({"item": "Garden Salad", "action": "reset"})")
          .status,
      200);
  EXPECT_TRUE(has(report_text(cold), "Garden Salad"));
}

TEST_F(Report, TheLogoIsLookedUpAtEachRequest) {
  const auto report_bytes = [] {
    const HttpResponse report = server_->post_json("/generate", "{}");
    EXPECT_EQ(report.status, 200);
    return report.body;
  };
  EXPECT_FALSE(has(report_bytes(), "/Subtype /Image"));
  server_->instance().write_file("morvith_logo.png", kPng);
  EXPECT_TRUE(has(report_bytes(), "/Subtype /Image"));

  // A logo that is no image fails the layout: a 500 with the report's message
  // and no file left behind.
  server_->instance().write_file("morvith_logo.png", "this is no image");
  const size_t reports_before = server_->temp_files("prep_").size();
  const HttpResponse failed = server_->post_json("/generate", "{}");
  EXPECT_EQ(failed.status, 500);
  const ordered_json body = body_json(failed);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body.at("error").get<std::string>().rfind("Failed to generate report: ", 0), 0u)
      << failed.body;
  EXPECT_EQ(server_->temp_files("prep_").size(), reports_before);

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
    const std::string cause = message.substr(std::string("Failed to generate report: ").size());
    EXPECT_NE(server_->instance()
                  .wait_for_text("zelvane.log", "Report generation failed: " + cause)
                  .find("Report generation failed: " + cause),
              std::string::npos);
    EXPECT_TRUE(server_->temp_files("prep_").empty());
  }
  // The same process still answers, with the logo once it is whole again.
  server_->instance().write_file("morvith_logo.png", logo);
  const HttpResponse whole = server_->post_json("/generate", "{}");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(has(whole.body, "/Subtype /Image"));
  fs::remove(server_->instance().path("morvith_logo.png"));
}

// A small tmpfs over the server's temporary folder, in a mount namespace of
// this test's own (the server, started afterwards, shares it). Needs root.
class ReportOnAFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    }
    server_ = std::make_unique<Server>();
    ASSERT_EQ(server_->upload({{"day.pdf", order_pdf(day_order())}}).status, 200);
    ASSERT_EQ(mount("tmpfs", server_->temp_folder().c_str(), "tmpfs", 0, "size=64k"), 0)
        << std::strerror(errno);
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
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_TRUE(server_->temp_files("prep_").empty());

  const HttpResponse exported = server_->get("/dictionary/export");
  EXPECT_EQ(exported.status, 500);
  EXPECT_TRUE(server_->temp_files("dict_").empty());

  // With room again both work, and neither leaves its file behind.
  fs::remove(server_->temp_folder() + "/filler");
  EXPECT_EQ(server_->post_json("/generate", "{}").status, 200);
  EXPECT_EQ(server_->get("/dictionary/export").status, 200);
  EXPECT_TRUE(server_->temp_files("").empty());
}

}  // namespace
}  // namespace zelvane::testing
