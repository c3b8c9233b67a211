// POST /upload against the running program: the sample order sets, a day of
// made-up orders and its report, the merge of order numbers, refused sets,
// file names and contents that become warnings, and the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

#include "app/web/web.h"
#include "platform/temp_file.h"
#include "tests/http/upload_support.h"
#include "tests/support/fixture_pdf/fixture_pdf.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The opening of the refusal for orders from more than one date. The dates found follow it, so the
// test matches it as a prefix with rfind(…, 0) and looks for the other date on its own.
constexpr const char* kMixedDates = "All orders must be from the same date.\nFound dates: ";
// The error when no uploaded file yields an order. It is always sent together with a "warnings"
// array, which is empty when no file earned a warning.
constexpr const char* kNoValidOrders = "No valid orders found in uploaded files.";

// The warning added for each extra copy of an order number. It is built the same way for an empty
// number, which is how OrdersWithoutANumberMergeIntoTheFirst expects it.
std::string duplicate_warning(const std::string& order_no) {
  return "Order #" + order_no + " appears more than once. Duplicate orders have been merged.";
}

// Order 58601 has one item in each of three zones. Its "BEVERAGES - NONALCOHOL" zone must be
// reported under "BEVERAGES" in ADayOfOrdersIsConsolidatedAndReported.
OrderSpec breakfast() {
  return {.order_no = "58601",
          .guests = 25,
          .contact = "Marcus Ybarra",
          .location = "Tower A, Floor 2",
          .event_time = "7:30 am",
          .category = "Hot Breakfast Buffet",
          .items = {{25, "Scrambled Eggs", "HOT LINE"},
                    {25, "Fruit Platter", "COLD LINE"},
                    {2, "Orange Juice", "BEVERAGES - NONALCOHOL"}}};
}

// Order 58602 shares its "Lunch Buffet" category and its Jasmine Rice with early_lunch(). Its
// "BAKERY / DESSERT" zone is expected back as "BAKERY/DESSERT".
OrderSpec lunch() {
  return {.order_no = "58602",
          .guests = 40,
          .contact = "Facilities Desk",
          .location = "Tower B, Floor 5",
          .event_time = "11:30 am",
          .category = "Lunch Buffet",
          .items = {{40, "Jasmine Rice", "HOT LINE"},
                    {40, "Caesar Salad", "COLD LINE"},
                    {3, "Brownies", "BAKERY / DESSERT"}}};
}

// An early lunch: its time puts "Lunch Buffet" before the breakfast.
OrderSpec early_lunch() {
  // Its 12 Jasmine Rice add to the lunch's 40, so the report's HOT LINE total for that item is 40
  // + 12 = 52.
  return {.order_no = "58603",
          .guests = 12,
          .contact = "Lena Okafor",
          .location = "Tower C, Room 1204",
          .event_time = "6:00 am",
          .category = "Lunch Buffet",
          .items = {{12, "Jasmine Rice", "HOT LINE"}}};
}

// The name is only what the server is told the file is called; it need not match the order number
// inside.
UploadFile pdf_file(const std::string& name, const OrderSpec& order) {
  return {name, order_pdf(order)};
}

// An order whose guest line is printed as given.
UploadFile order_with_guest_line(const std::string& order_no, const std::string& guest_line) {
  // The page is written to a temporary file and read back as bytes, so the guest line can carry
  // text that OrderSpec's guest count cannot hold. The order date is fixed to Tue 03/03/2026, so
  // these orders pass the same-date check together.
  const fixture_pdf::ScopedFile file(platform::make_temp_file("fixture_", ".pdf"));
  fixture_pdf::write_pdf(
      file.path(),
      fixture_pdf::order_pages({"Order No. " + order_no, "Order Date Tue 03/03/2026", guest_line},
                               {fixture_pdf::OrderRow::item("2", "Rolls", "HOT LINE")}));
  return {order_no + ".pdf", read_file(file.path())};
}

// TearDown runs after each test, including those whose upload is refused, so an order_ temporary
// file left behind fails the test that left it.
class Upload : public SharedServer<Upload> {
 protected:
  // Every upload, good or bad, leaves no order file behind.
  void TearDown() override { EXPECT_TRUE(server_->temp_files("order_").empty()); }
};

// Each set is checked twice. The pretty-printed parsed body gives a readable diff. The raw body
// must also equal the program's own serialisation byte for byte, with key order included.
TEST_F(Upload, SampleSetsAnswerTheirExpectedJson) {
  const std::vector<SampleSet> sets = sample_sets();
  ASSERT_FALSE(sets.empty());
  for (const SampleSet& set : sets) {
    SCOPED_TRACE(set.name);
    const HttpResponse answer = server_->upload(set.files);
    EXPECT_EQ(answer.status, set.expected.at("status").get<int>());
    // These are the 16 characters of "application/json", so a charset parameter may follow.
    EXPECT_EQ(answer.header("content-type").substr(0, 16), "application/json");
    EXPECT_EQ(body_json(answer).dump(1), set.expected.at("body").dump(1));
    EXPECT_EQ(answer.body, app::web::dump_json(set.expected.at("body")));
  }
}

// Three orders from one day. The orders list keeps upload order, while prep_data groups by zone,
// then category. Each zone lists "Lunch Buffet" first, COLD LINE included, where only the 11:30
// lunch appears. This follows the 6:00 am early lunch, not that zone's own times. total_guests is
// 25 + 40 + 12 = 77.
TEST_F(Upload, ADayOfOrdersIsConsolidatedAndReported) {
  const HttpResponse answer =
      server_->upload({pdf_file("breakfast.pdf", breakfast()), pdf_file("lunch.pdf", lunch()),
                       pdf_file("early.pdf", early_lunch())});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const ordered_json expected = ordered_json::parse(R"({
    "orders": [
      {"order_no": "58601", "order_date": "Tue 03/03/2026", "guests": 25,
       "contact": "Marcus Ybarra", "location": "Tower A, Floor 2", "event_time": "7:30 am",
       "category": "Hot Breakfast Buffet", "item_count": 3},
      {"order_no": "58602", "order_date": "Tue 03/03/2026", "guests": 40,
       "contact": "Facilities Desk", "location": "Tower B, Floor 5", "event_time": "11:30 am",
       "category": "Lunch Buffet", "item_count": 3},
      {"order_no": "58603", "order_date": "Tue 03/03/2026", "guests": 12,
       "contact": "Lena Okafor", "location": "Tower C, Room 1204", "event_time": "6:00 am",
       "category": "Lunch Buffet", "item_count": 1}],
    "prep_data": {
      "HOT LINE": {
        "Lunch Buffet": {
          "orders": [{"order_no": "58602", "guests": 40}, {"order_no": "58603", "guests": 12}],
          "items": [{"name": "Jasmine Rice",
                     "quantities": [{"order_no": "58602", "qty": 40}, {"order_no": "58603", "qty": 12}],
                     "total": 52}]},
        "Hot Breakfast Buffet": {
          "orders": [{"order_no": "58601", "guests": 25}],
          "items": [{"name": "Scrambled Eggs", "quantities": [{"order_no": "58601", "qty": 25}],
                     "total": 25}]}},
      "COLD LINE": {
        "Lunch Buffet": {
          "orders": [{"order_no": "58602", "guests": 40}],
          "items": [{"name": "Caesar Salad", "quantities": [{"order_no": "58602", "qty": 40}],
                     "total": 40}]},
        "Hot Breakfast Buffet": {
          "orders": [{"order_no": "58601", "guests": 25}],
          "items": [{"name": "Fruit Platter", "quantities": [{"order_no": "58601", "qty": 25}],
                     "total": 25}]}},
      "BAKERY/DESSERT": {
        "Lunch Buffet": {
          "orders": [{"order_no": "58602", "guests": 40}],
          "items": [{"name": "Brownies", "quantities": [{"order_no": "58602", "qty": 3}],
                     "total": 3}]}},
      "BEVERAGES": {
        "Hot Breakfast Buffet": {
          "orders": [{"order_no": "58601", "guests": 25}],
          "items": [{"name": "Orange Juice", "quantities": [{"order_no": "58601", "qty": 2}],
                     "total": 2}]}}},
    "order_date": "Tue 03/03/2026",
    "order_count": 3,
    "total_guests": 77})");
  // ordered_json keeps key order, so this comparison also checks the order of the fields.
  EXPECT_EQ(body_json(answer).dump(1), expected.dump(1));

  // /generate reports on the day kept from the upload just made, listing the four zones named
  // here.
  const HttpResponse report = server_->post_json(
      "/generate", R"({"zones": ["HOT LINE", "COLD LINE", "BAKERY/DESSERT", "BEVERAGES"]})");
  ASSERT_EQ(report.status, 200) << report.body;
  EXPECT_EQ(report.header("content-type"), "application/pdf");
  // The file name spells out the order date's weekday and turns its slashes into dashes: "Tue
  // 03/03/2026" becomes "Tuesday_03-03-2026".
  EXPECT_EQ(report.header("content-disposition"),
            "attachment; filename=\"Prep_Tuesday_03-03-2026.pdf\"");
  // The report prints category names in capitals, and "52" is the combined Jasmine Rice total.
  const std::string text = pdf_text(report.body);
  for (const char* expected_text :
       {"HOT LINE", "COLD LINE", "BAKERY/DESSERT", "BEVERAGES", "LUNCH BUFFET",
        "HOT BREAKFAST BUFFET", "Jasmine Rice", "Scrambled Eggs", "Caesar Salad", "Fruit Platter",
        "Brownies", "Orange Juice", "58601", "58602", "58603", "52"}) {
    EXPECT_NE(text.find(expected_text), std::string::npos) << expected_text << " in\n" << text;
  }
}

TEST_F(Upload, OrdersSharingANumberAcrossFilesAreMerged) {
  // Two copies of order 58610 come from different menus. The first copy's header fields win: its
  // contact, its 40 guests and its date. The later copy only adds its three items, giving
  // item_count 3 + 3 = 6.
  OrderSpec first = lunch();
  first.order_no = "58610";
  OrderSpec later = breakfast();
  later.order_no = "58610";
  // The later copy's date is never compared, so this does not trigger the mixed-date refusal.
  later.order_date = "Wed 03/04/2026";  // dropped with the rest of the later copy
  OrderSpec other = early_lunch();
  const HttpResponse answer = server_->upload({pdf_file("first.pdf", first),
                                               pdf_file("later.pdf", later),
                                               {"notes.txt", "not an order", "files", "text/plain"},
                                               pdf_file("other.pdf", other)});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const ordered_json body = body_json(answer);
  ASSERT_EQ(body.at("orders").size(), 2u);
  const ordered_json& merged = body.at("orders")[0];
  EXPECT_EQ(merged.at("order_no"), "58610");
  EXPECT_EQ(merged.at("contact"), "Facilities Desk");
  EXPECT_EQ(merged.at("guests"), 40);
  EXPECT_EQ(merged.at("order_date"), "Tue 03/03/2026");
  EXPECT_EQ(merged.at("item_count"), 6);
  EXPECT_EQ(body.at("order_count"), 2);
  // The later copy's 25 guests are not counted: the total is 40 for the merged order plus 12 for
  // the other order.
  EXPECT_EQ(body.at("total_guests"), 52);
  EXPECT_EQ(body.at("order_date"), "Tue 03/03/2026");
  // The per-file warning comes before the duplicate warning, even though the duplicate file was
  // uploaded before notes.txt.
  EXPECT_EQ(body.at("warnings"),
            ordered_json({"notes.txt: Only PDF files are supported.", duplicate_warning("58610")}));
  // The later copy's items sit under the first copy's order number.
  EXPECT_EQ(body.at("prep_data").at("BEVERAGES").at("Hot Breakfast Buffet").at("orders"),
            ordered_json::parse(R"([{"order_no": "58610", "guests": 40}])"));
  EXPECT_EQ(body.back(), body.at("warnings"));  // "warnings" comes last
}

// The same bytes under the same name count as a duplicate order, not as a refused file. Items and
// quantities add up, giving 3 + 3 items and 40 + 40 rice, but guests stay at 40.
TEST_F(Upload, TheSameFileTwiceDoublesEveryQuantity) {
  const std::string pdf = order_pdf(lunch());
  const HttpResponse answer = server_->upload({{"lunch.pdf", pdf}, {"lunch.pdf", pdf}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const ordered_json body = body_json(answer);
  EXPECT_EQ(body.at("order_count"), 1);
  EXPECT_EQ(body.at("total_guests"), 40);
  EXPECT_EQ(body.at("orders")[0].at("item_count"), 6);
  EXPECT_EQ(body.at("warnings"), ordered_json({duplicate_warning("58602")}));
  EXPECT_EQ(body.at("prep_data").at("HOT LINE").at("Lunch Buffet").at("items"),
            ordered_json::parse(R"([{"name": "Jasmine Rice", "quantities":
              [{"order_no": "58602", "qty": 40}, {"order_no": "58602", "qty": 40}],
              "total": 80}])"));
}

TEST_F(Upload, TotalGuestsHoldsAtTheLargestCountAsEachOrderDoes) {
  // 9223372036854775807 is the largest guest count that fits; the 30-digit line in the second
  // order does not fit.
  const std::string largest = std::to_string(std::numeric_limits<int64_t>::max());
  const HttpResponse answer =
      server_->upload({order_with_guest_line("58620", largest + " Guests"),
                       order_with_guest_line("58621", "123456789012345678901234567890 Guests"),
                       order_with_guest_line("58622", "12 Guests")});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const ordered_json body = body_json(answer);
  // The number that is too long is clamped to the int64_t maximum rather than refused or wrapped.
  EXPECT_EQ(body.at("orders")[1].at("guests"), std::numeric_limits<int64_t>::max());
  // The maximum plus the maximum plus 12 stays at the maximum instead of overflowing.
  EXPECT_EQ(body.at("total_guests"), std::numeric_limits<int64_t>::max());
}

// All three orders have the same empty number, so the second and third merge into the first. This
// gives 3 + 3 + 1 = 7 items and one duplicate warning per merged copy.
TEST_F(Upload, OrdersWithoutANumberMergeIntoTheFirst) {
  OrderSpec first = lunch();
  first.order_no = "";
  OrderSpec second = breakfast();
  second.order_no = "";
  OrderSpec third = early_lunch();
  third.order_no = "";
  const HttpResponse answer = server_->upload(
      {pdf_file("a.pdf", first), pdf_file("b.pdf", second), pdf_file("c.pdf", third)});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const ordered_json body = body_json(answer);
  EXPECT_EQ(body.at("order_count"), 1);
  EXPECT_EQ(body.at("orders")[0].at("item_count"), 7);
  EXPECT_EQ(body.at("warnings"), ordered_json({duplicate_warning(""), duplicate_warning("")}));
}

TEST_F(Upload, MixedDatesAreRefusedAndChangeNothing) {
  // This upload sets the kept day and dictionary.json, which the refused upload below must leave
  // alone.
  ASSERT_EQ(server_->upload({pdf_file("lunch.pdf", lunch())}).status, 200);
  const std::optional<std::string> dictionary_before =
      server_->instance().read_file("dictionary.json");
  ASSERT_TRUE(dictionary_before.has_value());

  OrderSpec tuesday = breakfast();
  tuesday.items = {{4, "Tuesday Only Muffins", "BAKERY / DESSERT"}};
  OrderSpec wednesday = early_lunch();
  wednesday.order_date = "Wed 03/04/2026";
  wednesday.items = {{4, "Wednesday Only Soup", "HOT LINE"}};
  // The .doc file sits between the two dates, to show that its warning still comes back with the
  // refusal.
  const HttpResponse answer = server_->upload({pdf_file("tue.pdf", tuesday),
                                               {"x.doc", "x", "files", "application/msword"},
                                               pdf_file("wed.pdf", wednesday)});
  EXPECT_EQ(answer.status, 400);
  const ordered_json body = body_json(answer);
  // The refusal carries exactly two keys: "error" first and then "warnings".
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body.begin().key(), "error");
  EXPECT_EQ(body.at("error").get<std::string>().rfind(kMixedDates, 0), 0u) << body.at("error");
  EXPECT_NE(body.at("error").get<std::string>().find("Wed 03/04/2026"), std::string::npos);
  EXPECT_EQ(body.at("warnings"), ordered_json({"x.doc: Only PDF files are supported."}));

  // A refused upload must not write to the dictionary, even for the Tuesday order that on its own
  // would have been valid.
  EXPECT_EQ(server_->instance().read_file("dictionary.json"), dictionary_before);
  // The report still shows the lunch-only day from the first upload, with no item from the refused
  // set.
  const HttpResponse report = server_->post_json("/generate", "{}");
  ASSERT_EQ(report.status, 200);
  const std::string text = pdf_text(report.body);
  EXPECT_NE(text.find("Jasmine Rice"), std::string::npos);
  EXPECT_EQ(text.find("Wednesday Only Soup"), std::string::npos);
}

TEST_F(Upload, FileNamesAndContentsThatGiveWarnings) {
  OrderSpec capitals = lunch();
  OrderSpec dotted = breakfast();
  OrderSpec hidden = early_lunch();
  std::string broken = order_pdf(lunch());
  // Cutting the bytes to 400 keeps the PDF's start but loses the rest of the file.
  broken.resize(400);
  const HttpResponse answer = server_->upload({
      {"menu.txt", "Order No. 1", "files", "text/plain"},
      {"order.pdf.txt", "x", "files", "text/plain"},
      {"noextension", "x", "files", "application/octet-stream"},
      {".pdf", "x"},
      {"C:\\fakepath\\scan.pdf\\notes", "x"},
      {"", "", "files", "application/octet-stream"},
      {"blank.pdf", blank_pdf()},
      {"broken.pdf", broken},
      {"text.pdf", "Order No. 1\n2 Rolls HOT LINE\n"},
      {"../../probe.pdf", order_pdf(capitals)},
      {"LUNCH.PDF", order_pdf(capitals)},
      {"a.b.pdf", order_pdf(dotted)},
      {".hidden.pdf", order_pdf(hidden)},
  });
  // Names are judged by their last extension, ignoring case. "LUNCH.PDF", "a.b.pdf" and
  // ".hidden.pdf" are read as PDFs, while ".pdf" and "order.pdf.txt" are not. The part with an
  // empty name adds no warning. Four files give orders, and the two copies of 58602 make three.
  ASSERT_EQ(answer.status, 200) << answer.body;
  const ordered_json body = body_json(answer);
  EXPECT_EQ(body.at("order_count"), 3);
  // Warnings follow upload order, and the duplicate warning comes after all per-file warnings.
  EXPECT_EQ(body.at("warnings"),
            ordered_json({"menu.txt: Only PDF files are supported.",
                          "order.pdf.txt: Only PDF files are supported.",
                          "noextension: Only PDF files are supported.",
                          ".pdf: Only PDF files are supported.",
                          "C:\\fakepath\\scan.pdf\\notes: Only PDF files are supported.",
                          "blank.pdf: No text content found in PDF.",
                          "broken.pdf: Could not read file. It may be corrupted or "
                          "password-protected.",
                          "text.pdf: Could not read file. It may be corrupted or "
                          "password-protected.",
                          duplicate_warning("58602")}));
  // The uploaded name never becomes a path.
  EXPECT_FALSE(
      fs::exists(fs::path(server_->temp_folder()).parent_path().parent_path() / "probe.pdf"));
  // "../../probe.pdf" taken as a path from the temporary folder would land two levels above it;
  // the instance folder is checked as well.
  EXPECT_FALSE(fs::exists(fs::path(server_->instance().folder()) / "probe.pdf"));
}

TEST_F(Upload, RequestsWithoutOrders) {
  // No "warnings" key: nothing was read at all.
  const ordered_json no_files = {{"error", "No files received"}};
  const ordered_json no_orders_no_warnings = {{"error", kNoValidOrders},
                                              {"warnings", ordered_json::array()}};
  struct Case {
    const char* what;
    std::vector<UploadFile> files;
    ordered_json body;
  };
  // A part under the field name "file" instead of "files" is not seen as an upload. A part with an
  // empty name counts as received but yields neither an order nor a warning.
  const std::vector<Case> cases = {
      {"another field name", {{"lunch.pdf", order_pdf(lunch()), "file"}}, no_files},
      {"only an empty file name",
       {{"", "", "files", "application/octet-stream"}},
       no_orders_no_warnings},
      {"every file bad",
       {{"a.txt", "x", "files", "text/plain"}, {"blank.pdf", blank_pdf()}},
       {{"error", kNoValidOrders},
        {"warnings",
         {"a.txt: Only PDF files are supported.", "blank.pdf: No text content found in PDF."}}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const HttpResponse answer = server_->upload(test.files);
    EXPECT_EQ(answer.status, 400);
    // Bodies are compared byte for byte, so the key order and the presence or absence of
    // "warnings" are both checked.
    EXPECT_EQ(answer.body, app::web::dump_json(test.body));
  }
  // No multipart body at all.
  const HttpResponse empty =
      server_->instance().request("POST", "/upload", {{"Cookie", server_->cookie()}});
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, app::web::dump_json(no_files));
}

// A temporary file that cannot be created is no per-file warning: the
// upload fails whole with the cause in plain words and no path, which only
// the log names, and the kept day stays.
TEST_F(Upload, NoTemporaryFileFailsTheWholeUploadAndKeepsTheDay) {
  ASSERT_EQ(server_->upload({pdf_file("lunch.pdf", lunch())}).status, 200);
  // The status ETag stands for the kept day; it must be the same after the failed upload.
  const std::string tag = server_->get("/api/status").header("etag");
  const std::string temp = server_->temp_folder();
  // With its folder renamed away, creating a temporary file fails with ENOENT. The folder is put
  // back before any assertion can stop the test.
  fs::rename(temp, temp + ".away");
  const HttpResponse answer =
      server_->upload({{"menu.txt", "x", "files", "text/plain"}, pdf_file("lunch.pdf", lunch())});
  fs::rename(temp + ".away", temp);
  // 503 and a single error cover the whole upload, yet the warning for menu.txt is still sent.
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.body,
            R"({"error":"Zelvane could not take this upload: it could not store the files for )"
            R"(reading (No such file or directory). Nothing was changed.",)"
            R"("warnings":["menu.txt: Only PDF files are supported."]})");
  EXPECT_EQ(server_->get("/api/status").header("etag"), tag);
  // Only the log names the file and the folder that could not be used.
  const std::string log = server_->instance().wait_for_text("zelvane.log", "Upload error for");
  EXPECT_NE(log.find("[ERROR] zelvane: Upload error for lunch.pdf: cannot create a temporary "
                     "file in " +
                     temp),
            std::string::npos)
      << log;
}

TEST_F(Upload, NeedsASignedInSession) {
  // No Cookie is sent, so there is no session.
  const Multipart form = multipart({{"lunch.pdf", order_pdf(lunch())}});
  const HttpResponse answer = server_->instance().request(
      "POST", "/upload", {{"Content-Type", form.content_type}}, form.body);
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, R"({"error":"Not authenticated"})");
}

}  // namespace
}  // namespace zelvane::testing
