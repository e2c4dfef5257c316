#pragma once

namespace orrin {

/// Whether reports colour their output: by the terminal (auto), always, or never.
enum class ColorMode { Auto, Always, Never };

}  // namespace orrin
