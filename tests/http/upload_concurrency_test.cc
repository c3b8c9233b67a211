// Uploads and reports at the same time: each upload answers its own orders,
// and a report reads the kept orders and their date as one pair.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/http/upload_support.h"

namespace zelvane::testing {
namespace {

using nlohmann::ordered_json;

constexpr const char* kTuesday = "Tue 03/03/2026";
constexpr const char* kWednesday = "Wed 03/04/2026";

// `count` orders numbered from `first_no`, each with two items named after
// `prefix`.
std::vector<UploadFile> order_set(int first_no, int count, const std::string& date,
                                  const std::string& prefix) {
  std::vector<UploadFile> files;
  for (int i = 0; i < count; ++i) {
    OrderSpec order;
    order.order_no = std::to_string(first_no + i);
    order.order_date = date;
    order.items = {{5, prefix + " Soup " + std::to_string(i), "HOT LINE"},
                   {5, prefix + " Salad " + std::to_string(i), "COLD LINE"}};
    files.push_back({order.order_no + ".pdf", order_pdf(order)});
  }
  return files;
}

std::vector<std::string> order_numbers(const HttpResponse& answer) {
  const ordered_json body = body_json(answer);
  std::vector<std::string> numbers;
  for (const auto& order : body.at("orders")) numbers.push_back(order.at("order_no"));
  return numbers;
}

class UploadConcurrency : public SharedServer<UploadConcurrency> {
 protected:
  void TearDown() override { EXPECT_TRUE(server_->temp_files("order_").empty()); }
};

TEST_F(UploadConcurrency, TwoClientsEachGetTheirOwnOrders) {
  const std::vector<UploadFile> first = order_set(58701, 3, kTuesday, "First");
  const std::vector<UploadFile> second = order_set(58711, 3, kWednesday, "Second");
  const std::string other_cookie = server_->sign_in();
  for (int round = 0; round < 4; ++round) {
    HttpResponse first_answer, second_answer;
    std::thread other([&] { second_answer = server_->upload(second, other_cookie); });
    first_answer = server_->upload(first);
    other.join();
    ASSERT_EQ(first_answer.status, 200) << first_answer.body;
    ASSERT_EQ(second_answer.status, 200) << second_answer.body;
    EXPECT_EQ(order_numbers(first_answer), (std::vector<std::string>{"58701", "58702", "58703"}));
    EXPECT_EQ(order_numbers(second_answer), (std::vector<std::string>{"58711", "58712", "58713"}));
    EXPECT_EQ(body_json(first_answer).at("order_date"), kTuesday);
    EXPECT_EQ(body_json(second_answer).at("order_date"), kWednesday);
  }
}

TEST_F(UploadConcurrency, AReportSeesTheOldPairOrTheNewNeverAMix) {
  const std::vector<UploadFile> tuesday = order_set(58721, 2, kTuesday, "Tuesday");
  const std::vector<UploadFile> wednesday = order_set(58731, 2, kWednesday, "Wednesday");
  ASSERT_EQ(server_->upload(tuesday).status, 200);

  std::atomic<bool> uploading{true};
  std::thread uploader([&] {
    for (int round = 0; round < 6; ++round) {
      EXPECT_EQ(server_->upload(round % 2 == 0 ? wednesday : tuesday).status, 200);
    }
    uploading = false;
  });
  int reports = 0;
  bool saw_tuesday = false, saw_wednesday = false;
  while (uploading || reports < 2) {
    const HttpResponse report = server_->post_json("/generate", "{}");
    ASSERT_EQ(report.status, 200) << report.body;
    const std::string name = report.header("content-disposition");
    const std::string text = pdf_text(report.body);
    const bool is_tuesday = name.find("Prep_Tuesday_03-03-2026.pdf") != std::string::npos;
    const bool is_wednesday = name.find("Prep_Wednesday_03-04-2026.pdf") != std::string::npos;
    ASSERT_TRUE(is_tuesday != is_wednesday) << name;
    const std::string own = is_tuesday ? "Tuesday Soup" : "Wednesday Soup";
    const std::string other = is_tuesday ? "Wednesday" : "Tuesday Soup";
    EXPECT_NE(text.find(own), std::string::npos) << name << "\n" << text;
    EXPECT_EQ(text.find(other), std::string::npos) << name << "\n" << text;
    saw_tuesday |= is_tuesday;
    saw_wednesday |= is_wednesday;
    ++reports;
  }
  uploader.join();
  EXPECT_GE(reports, 2);
  // The last upload (Tuesday's) is the pair kept.
  const HttpResponse last = server_->post_json("/generate", "{}");
  EXPECT_NE(last.header("content-disposition").find("Prep_Tuesday_03-03-2026.pdf"),
            std::string::npos);
  RecordProperty("saw_both", saw_tuesday && saw_wednesday ? "yes" : "no");
}

}  // namespace
}  // namespace zelvane::testing
