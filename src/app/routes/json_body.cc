// The JSON bodies of the routes: of a request body only the top-level
// members that the route reads are kept, and what a kept member or an
// imported document may cost in memory is bounded. A body's value that
// counts as false stands for an empty object; any other value must be an
// object.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/routes/routes.h"

namespace zelvane::app::routes {
namespace {

using Json = nlohmann::ordered_json;

// What one value costs in the library's tree at most, to which the bytes of
// its text are added: measured, 17 bytes for a number in a long list, 49
// for an empty list, 400 for a dictionary entry (eight values, 70 bytes of
// text).
constexpr std::size_t kValueCost = 48;
// The members a route keeps of a request body: far beyond what the pages
// send (an item, a zone, a list of zones).
constexpr std::size_t kMaxKeptCost = std::size_t{1} << 20;
// An imported dictionary document: room for some 590,000 entries, more
// than a 50 MB body can hold, while a 50 MB list of empty lists, which
// would take 1.2 GB, is refused.
constexpr std::size_t kMaxDocumentCost = std::size_t{256} << 20;

// Keeps the named top-level members of an object; of every other value it
// notes only what decides whether the body counts as false.
class KeptMembers : public Json::json_sax_t {
 public:
  explicit KeptMembers(std::initializer_list<std::string_view> names) : names_(names) {}

  bool null() override {
    return scalar(true, 0, [] { return Json(nullptr); });
  }
  bool boolean(bool value) override {
    return scalar(!value, 0, [value] { return Json(value); });
  }
  bool number_integer(number_integer_t value) override {
    return scalar(value == 0, 0, [value] { return Json(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(value == 0, 0, [value] { return Json(value); });
  }
  bool number_float(number_float_t value, const string_t&) override {
    return scalar(value == 0, 0, [value] { return Json(value); });
  }
  bool string(string_t& value) override {
    return scalar(value.empty(), value.size(), [&value] { return Json(std::move(value)); });
  }
  bool binary(binary_t&) override { return false; }  // JSON text has none
  bool start_object(std::size_t) override { return start(Json::value_t::object); }
  bool start_array(std::size_t) override { return start(Json::value_t::array); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }
  bool key(string_t& name) override {
    if (keeping_) {
      charge(kValueCost + name.size());
      slot_ = &(*open_.back())[name];
    } else if (depth_ == 1 && top_is_object_ &&
               std::find(names_.begin(), names_.end(), name) != names_.end()) {
      charge(kValueCost + name.size());
      keeping_ = true;
      // A repeated member keeps its first place and takes the last value.
      slot_ = &members_[name];
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  Json result() && {
    if (top_is_object_ || top_counts_as_false_) return std::move(members_);
    throw std::invalid_argument("the JSON body is not an object");
  }

 private:
  // A value begins at the current depth.
  void note_value(bool counts_as_false) {
    if (depth_ == 0) top_counts_as_false_ = counts_as_false;
    if (depth_ == 1) top_counts_as_false_ = false;  // the top container has content
  }

  template <typename Make>
  bool scalar(bool counts_as_false, std::size_t text_size, Make make) {
    note_value(counts_as_false);
    if (keeping_) {
      place(make(), text_size);
      if (open_.empty()) keeping_ = false;
    }
    return true;
  }

  bool start(Json::value_t type) {
    note_value(true);
    if (depth_ == 0) top_is_object_ = type == Json::value_t::object;
    if (keeping_) open_.push_back(place(Json(type), 0));
    ++depth_;
    return true;
  }

  bool end() {
    --depth_;
    if (keeping_) {
      open_.pop_back();
      if (open_.empty()) keeping_ = false;
    }
    return true;
  }

  // Puts a kept value into the open container or the member's slot.
  Json* place(Json value, std::size_t text_size) {
    charge(kValueCost + text_size);
    if (open_.empty() || open_.back()->is_object()) {
      *slot_ = std::move(value);
      return slot_;
    }
    open_.back()->push_back(std::move(value));
    return &open_.back()->back();
  }

  void charge(std::size_t cost) {
    cost_ += cost;
    if (cost_ > kMaxKeptCost) throw web::HttpError(413);
  }

  const std::initializer_list<std::string_view> names_;
  int depth_ = 0;
  bool top_is_object_ = false;
  bool top_counts_as_false_ = false;
  Json members_ = Json::object();
  bool keeping_ = false;     // inside the value of a kept member
  std::vector<Json*> open_;  // the kept containers not yet closed
  Json* slot_ = nullptr;     // where the next value of an object goes
  std::size_t cost_ = 0;
};

// Adds up what a whole document would cost as a tree, and stops beyond the
// bound.
class DocumentCost : public Json::json_sax_t {
 public:
  bool null() override { return charge(0); }
  bool boolean(bool) override { return charge(0); }
  bool number_integer(number_integer_t) override { return charge(0); }
  bool number_unsigned(number_unsigned_t) override { return charge(0); }
  bool number_float(number_float_t, const string_t&) override { return charge(0); }
  bool string(string_t& value) override { return charge(value.size()); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return charge(0); }
  bool start_array(std::size_t) override { return charge(0); }
  bool end_object() override { return true; }
  bool end_array() override { return true; }
  bool key(string_t& name) override { return charge(name.size()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool too_costly() const { return cost_ > kMaxDocumentCost; }

 private:
  bool charge(std::size_t text_size) {
    cost_ += kValueCost + text_size;
    return !too_costly();
  }

  std::size_t cost_ = 0;
};

}  // namespace

nlohmann::ordered_json json_object_body(web::Request& request,
                                        std::initializer_list<std::string_view> members) {
  KeptMembers reader(members);
  request.read_json(reader);
  return std::move(reader).result();
}

void check_document_cost(std::string_view text) {
  DocumentCost cost;
  web::parse_json(text, cost);
  if (cost.too_costly()) throw web::HttpError(413);
}

}  // namespace zelvane::app::routes
