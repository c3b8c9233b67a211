// Uploads and reports at the same time: each upload answers its own orders,
// and a report reads the kept orders and their date as one pair.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <string_view>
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

void send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the answer then shows the failure
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

class UploadConcurrency : public SharedServer<UploadConcurrency> {
 protected:
  void TearDown() override { EXPECT_TRUE(server_->temp_files("order_").empty()); }

  // An upload whose body stops halfway until `while_open` has returned, so
  // that every request `while_open` makes is served while this one is in
  // progress; a server that took one request at a time would not answer
  // them, and this upload would then fail on the server's read timeout.
  static HttpResponse upload_held_open(const std::vector<UploadFile>& files,
                                       const std::string& cookie,
                                       const std::function<void()>& while_open) {
    const Multipart form = multipart(files);
    const std::string head =
        "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->instance().port()) +
        "\r\nCookie: " + cookie + "\r\nContent-Type: " + form.content_type +
        "\r\nContent-Length: " + std::to_string(form.body.size()) + "\r\n\r\n";
    const std::string_view body = form.body;
    return server_->instance().raw_request(head, [&](int socket) {
      send_all(socket, body.substr(0, body.size() / 2));
      while_open();
      send_all(socket, body.substr(body.size() / 2));
    });
  }

  // A report of the kept orders: Tuesday's or Wednesday's, never a mix.
  static std::string kept_day() {
    const HttpResponse report = server_->post_json("/generate", "{}");
    EXPECT_EQ(report.status, 200) << report.body;
    const std::string name = report.header("content-disposition");
    const std::string text = pdf_text(report.body);
    const bool is_tuesday = name.find("Prep_Tuesday_03-03-2026.pdf") != std::string::npos;
    const bool is_wednesday = name.find("Prep_Wednesday_03-04-2026.pdf") != std::string::npos;
    EXPECT_TRUE(is_tuesday != is_wednesday) << name;
    const std::string own = is_tuesday ? "Tuesday Soup" : "Wednesday Soup";
    const std::string other = is_tuesday ? "Wednesday" : "Tuesday Soup";
    EXPECT_NE(text.find(own), std::string::npos) << name << "\n" << text;
    EXPECT_EQ(text.find(other), std::string::npos) << name << "\n" << text;
    return is_tuesday ? "Tuesday" : "Wednesday";
  }
};

TEST_F(UploadConcurrency, TwoClientsEachGetTheirOwnOrders) {
  const std::vector<UploadFile> first = order_set(58701, 3, kTuesday, "First");
  const std::vector<UploadFile> second = order_set(58711, 3, kWednesday, "Second");
  const std::string other_cookie = server_->sign_in();
  for (int round = 0; round < 4; ++round) {
    // Each client in turn is the one held open while the other's upload runs.
    const bool first_held = round % 2 == 0;
    HttpResponse first_answer, second_answer;
    const HttpResponse held = upload_held_open(
        first_held ? first : second, first_held ? server_->cookie() : other_cookie, [&] {
          (first_held ? second_answer : first_answer) =
              first_held ? server_->upload(second, other_cookie) : server_->upload(first);
        });
    (first_held ? first_answer : second_answer) = held;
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

  // Reports race with every upload's replacement of the kept pair...
  std::atomic<bool> uploading{true};
  std::thread reporter([&] {
    do {
      kept_day();
    } while (uploading);
  });
  // ...and one report per upload is made while that upload is in progress,
  // when the old pair must still be kept.
  std::string kept = "Tuesday";
  for (int round = 0; round < 6; ++round) {
    const bool to_wednesday = round % 2 == 0;
    std::string seen_during;
    const HttpResponse answer = upload_held_open(
        to_wednesday ? wednesday : tuesday, server_->cookie(), [&] { seen_during = kept_day(); });
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(seen_during, kept);
    kept = to_wednesday ? "Wednesday" : "Tuesday";
    EXPECT_EQ(kept_day(), kept);
  }
  uploading = false;
  reporter.join();
}

}  // namespace
}  // namespace zelvane::testing
