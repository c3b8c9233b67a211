// The one failure of the flow layout: whatever stops a document from being
// laid out or written, with a text that says why.
#pragma once

#include <stdexcept>

namespace zelvane::report_generator::flow {

class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zelvane::report_generator::flow
