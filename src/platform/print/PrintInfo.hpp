#pragma once

#include <string>

namespace vx::platform::print {

// How a job is to be printed, with the platform's numbering of the choices.
struct PrintInfo {
    enum class OutputType { General = 0, Photo = 1, Grayscale = 2 };
    enum class Duplex { None = 0, LongEdge = 1, ShortEdge = 2 };

    std::string jobName;
    OutputType outputType = OutputType::General;
    Duplex duplex = Duplex::None;
};

} // namespace vx::platform::print
