#pragma once

#include <memory>

namespace vx::platform::dispatch {

// For headers that only hold or pass a queue: DispatchQueue.hpp brings Asio, seconds to compile.
class DispatchQueue;
using Queue = std::shared_ptr<DispatchQueue>;

} // namespace vx::platform::dispatch
