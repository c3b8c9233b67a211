// A conditional POST /upload against the running program: with If-Match it
// replaces only the day it names, with If-None-Match: * only when no day is
// kept; refused with 412, nothing replaced. Without either, as always. Also
// GET /api/prep, the kept day's prep list by the dictionary as it stands,
// and the dictionary's revision that /api/status answers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/http/upload_support.h"

namespace zelvane::testing {
namespace {

constexpr const char* kRevision = "x-dictionary-revision";

OrderSpec order(const std::string& order_no, const std::string& item) {
  OrderSpec spec;
  spec.order_no = order_no;
  spec.items = {{20, item, "HOT LINE"}, {20, "Garden Salad", "COLD LINE"}};
  return spec;
}

// Each test starts its own program, since uploads change the day.
class UploadConditional : public ::testing::Test {
 protected:
  HttpResponse upload(const OrderSpec& spec, const std::map<std::string, std::string>& condition) {
    const Multipart body = multipart({{spec.order_no + ".pdf", order_pdf(spec)}});
    std::map<std::string, std::string> headers = condition;
    headers["Cookie"] = server_.cookie();
    headers["Content-Type"] = body.content_type;
    return server_.instance().request("POST", "/upload", headers, body.body);
  }
  std::string kept_tag() { return server_.get("/api/status").header("etag"); }
  // The text of the kept day's report.
  std::string printed() { return pdf_text(server_.post_json("/generate", "{}").body); }

  Server server_;
};

TEST_F(UploadConditional, ReplacesOnlyTheDayItNamesOrNoDay) {
  // No day kept: If-Match names none, If-None-Match: * admits.
  const HttpResponse no_day = upload(order("70001", "Shrimp Curry"), {{"If-Match", "\"abc\""}});
  EXPECT_EQ(no_day.status, 412);
  EXPECT_EQ(no_day.body, R"({"error":"Zelvane holds no day now. Nothing was changed."})");
  EXPECT_EQ(no_day.headers.count("etag"), 0u);
  EXPECT_EQ(kept_tag(), "");

  const HttpResponse first = upload(order("70001", "Shrimp Curry"), {{"If-None-Match", "*"}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string first_tag = first.header("etag");
  EXPECT_EQ(kept_tag(), first_tag);

  struct Case {
    const char* what;
    std::map<std::string, std::string> condition;
    const char* error;
  };
  const Case refused[] = {
      {"another day named",
       {{"If-Match", "\"0123\""}},
       R"({"error":"Zelvane holds another day now. Nothing was changed."})"},
      {"a weak tag",
       {{"If-Match", "W/" + first_tag}},
       R"({"error":"Zelvane holds another day now. Nothing was changed."})"},
      {"no day expected",
       {{"If-None-Match", "*"}},
       R"({"error":"Zelvane already holds a day. Nothing was changed."})"},
      {"both, one refusing",
       {{"If-Match", first_tag}, {"If-None-Match", "*"}},
       R"({"error":"Zelvane already holds a day. Nothing was changed."})"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const HttpResponse answer = upload(order("70002", "Beef Stew"), c.condition);
    EXPECT_EQ(answer.status, 412);
    EXPECT_EQ(answer.body, c.error);
    EXPECT_EQ(answer.header("content-type"), "application/json");
    EXPECT_EQ(answer.header("etag"), first_tag);  // what is held now
    EXPECT_EQ(kept_tag(), first_tag);
  }
  const std::string report = printed();
  EXPECT_NE(report.find("Shrimp Curry"), std::string::npos) << report;
  EXPECT_EQ(report.find("Beef Stew"), std::string::npos) << report;

  // The day named: replaced, answered as without the header.
  const HttpResponse named = upload(order("70002", "Beef Stew"), {{"If-Match", first_tag}});
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_NE(named.header("etag"), first_tag);
  EXPECT_EQ(kept_tag(), named.header("etag"));
  const HttpResponse plain = upload(order("70002", "Beef Stew"), {});
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(plain.body, named.body);
  EXPECT_EQ(kept_tag(), plain.header("etag"));
  EXPECT_NE(printed().find("Beef Stew"), std::string::npos);
}

TEST_F(UploadConditional, WithoutAConditionAnUploadReplacesAnyDayAsAlways) {
  const HttpResponse first = upload(order("70001", "Shrimp Curry"), {});
  ASSERT_EQ(first.status, 200) << first.body;
  const HttpResponse second = upload(order("70002", "Beef Stew"), {});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(kept_tag(), second.header("etag"));
  // A refused upload with a condition that holds is refused for its files.
  const HttpResponse not_pdf = server_.instance().request(
      "POST", "/upload",
      {{"Cookie", server_.cookie()},
       {"If-Match", second.header("etag")},
       {"Content-Type", multipart({{"notes.txt", "x", "files", "text/plain"}}).content_type}},
      multipart({{"notes.txt", "x", "files", "text/plain"}}).body);
  EXPECT_EQ(not_pdf.status, 400);
  EXPECT_EQ(kept_tag(), second.header("etag"));
}

TEST_F(UploadConditional, PrepListFollowsTheDictionaryAndTheRevisionTellsOfChanges) {
  EXPECT_EQ(server_.instance().request("GET", "/api/prep").status, 401);
  const HttpResponse uploaded = upload(order("70001", "Shrimp Curry"), {});
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const auto prep = [&] {
    return server_.instance().request("GET", "/api/prep", {{"Cookie", server_.cookie()}});
  };
  const HttpResponse unchanged = prep();
  ASSERT_EQ(unchanged.status, 200) << unchanged.body;
  EXPECT_EQ(body_json(unchanged)["prep_data"], body_json(uploaded)["prep_data"]);
  EXPECT_EQ(unchanged.header("etag"), uploaded.header("etag"));
  const std::string revision = server_.get("/api/status").header(kRevision);
  EXPECT_EQ(unchanged.header(kRevision), revision);
  EXPECT_EQ(server_.get("/api/status").header(kRevision), revision);  // reading changes nothing

  ASSERT_EQ(
      server_
          .post_json("/dictionary/update", R"({"item": "shrimp curry", "zone": "CURRY STATION"})")
          .status,
      200);
  const std::string moved = server_.get("/api/status").header(kRevision);
  EXPECT_NE(moved, revision);
  const HttpResponse after = prep();
  EXPECT_EQ(after.header(kRevision), moved);
  const nlohmann::ordered_json zones = body_json(after)["prep_data"];
  EXPECT_TRUE(zones.contains("CURRY STATION")) << zones.dump();
  EXPECT_FALSE(zones.contains("HOT LINE")) << zones.dump();
  // The list as a report prints it: the report has the item in the new zone.
  const std::string report =
      pdf_text(server_.post_json("/generate", R"({"zones": ["COLD LINE", "CURRY STATION"]})").body);
  EXPECT_NE(report.find("CURRY STATION"), std::string::npos) << report;
  EXPECT_NE(report.find("Shrimp Curry"), std::string::npos) << report;
}

}  // namespace
}  // namespace zelvane::testing
