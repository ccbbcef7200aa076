#include "engine/svg/measured_drawing.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <unordered_map>

#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_bounds.hpp"
#include "engine/svg/drop_shadows.hpp"

namespace converter_core {
namespace {

using Drawn = std::expected<SvgDrawing, DrawingFailure>;

// The pictures remembered take at most this much memory, their texts and drawings together.
constexpr std::size_t remembered_bytes = std::size_t{64} << 20;

// The draws of pictures by their sanitised text; a draw under way is waited for, not repeated.
class RememberedDraws {
public:
    Drawn draw(const std::string& svg, CanvasSize canvas) {
        std::promise<Drawn> promise;
        std::shared_future<Drawn> result;
        bool ours = false;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = draws_.find(svg); found != draws_.end()) {
                result = found->second;
            } else {
                result = promise.get_future().share();
                draws_.emplace(svg, result);
                order_.push_back(svg);
                ours = true;
            }
        }
        if (!ours) return result.get();
        Drawn drawn = draw_svg(with_drop_shadows_spelt_out(svg), canvas,
                               static_cast<std::uint32_t>(svg_keep_budget_milliseconds) * 1000);
        promise.set_value(drawn);
        remember(svg, drawn);
        return drawn;
    }

private:
    // Keeps what the picture caused (a drawing, or a failure of its own); forgets a failure of the
    // program (no drawing process, the program ending), so that a later picture is drawn again.
    void remember(const std::string& svg, const Drawn& drawn) {
        std::lock_guard lock(mutex_);
        if (!drawn && !drawn.error().caused_by_the_picture) {
            draws_.erase(svg);
            return;
        }
        if (!draws_.contains(svg)) return;
        held_ += svg.size() + (drawn ? drawn->png.size() : 0);
        while (held_ > remembered_bytes && !order_.empty()) {
            const auto oldest = draws_.find(order_.front());
            if (oldest != draws_.end()) {
                held_ -= std::min(held_, oldest->first.size() + png_size(oldest->second));
                draws_.erase(oldest);
            }
            order_.pop_front();
        }
    }

    static std::size_t png_size(const std::shared_future<Drawn>& result) {
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return 0;
        const Drawn& drawn = result.get();
        return drawn ? drawn->png.size() : 0;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_future<Drawn>> draws_;
    std::deque<std::string> order_;
    std::size_t held_ = 0;
};

}  // namespace

std::expected<MeasuredSvg, std::string> measured_svg(std::string_view sanitised_svg) {
    auto own_size = svg_size_within_cheap_bound(sanitised_svg);
    if (!own_size) return std::unexpected(std::move(own_size.error()));
    static RememberedDraws remembered;
    Drawn drawn = remembered.draw(std::string(sanitised_svg), svg_drawing_canvas(*own_size));
    if (!drawn) return std::unexpected(std::move(drawn.error().reason));
    MeasuredSvg measured{std::nullopt, drawn->cpu_seconds, *own_size};
    if (!drawn->png.empty()) measured.png = std::move(drawn->png);
    return measured;
}

}  // namespace converter_core
