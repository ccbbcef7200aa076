#pragma once

// The log target of the PDF pipeline and the names its steps share.

#include "engine/pdf_text.hpp"
#include "infrastructure/app_error.hpp"
#include "infrastructure/logging.hpp"

namespace quirevane::pdf {

using converter_core::pdf::log_pdf_timeline;
using infrastructure::AppError;
using infrastructure::AppErrorKind;

inline auto log() {
    return infrastructure::log_target("quirevane::pdf::pdf");
}

}  // namespace quirevane::pdf
