// POST /generate against the running program: the requested zones and their
// default, bodies that count as empty, overrides between two reports, the
// logo looked up per request, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/web/web.h"
#include "tests/http/upload_support.h"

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
  // Each report leaves its own file behind.
  EXPECT_EQ(server_->temp_files("prep_").size(), reports_before + 3);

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

}  // namespace
}  // namespace zelvane::testing
