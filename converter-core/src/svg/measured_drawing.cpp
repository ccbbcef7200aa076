#include "engine/svg/measured_drawing.hpp"

#include <atomic>
#include <future>
#include <list>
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

std::atomic<std::uint32_t> keep_budget{static_cast<std::uint32_t>(svg_keep_budget_milliseconds) * 1000};

// A verdict holds for a picture's text drawn against one budget.
struct DrawKey {
    std::string_view svg;
    std::uint32_t budget_microseconds = 0;
    bool operator==(const DrawKey&) const = default;
};

struct DrawKeyHash {
    std::size_t operator()(const DrawKey& key) const {
        return std::hash<std::string_view>()(key.svg) ^
               (std::size_t{key.budget_microseconds} * 0x9e3779b97f4a7c15U);
    }
};

struct RememberedDraw {
    std::string svg;
    std::uint32_t budget_microseconds = 0;
    std::shared_future<Drawn> result;
    std::size_t held_bytes = 0;  // nothing while it is drawn
};

// The draws of pictures by their sanitised text, the oldest first; a draw under way is waited
// for, not repeated. Each text is held once, in its entry, and the index refers to it.
class RememberedDraws {
public:
    Drawn draw(std::string_view svg, std::uint32_t budget_microseconds, CanvasSize canvas) {
        std::promise<Drawn> promise;
        std::shared_future<Drawn> earlier;
        std::list<RememberedDraw>::iterator entry;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = index_.find({svg, budget_microseconds}); found != index_.end()) {
                earlier = found->second->result;
            } else {
                entry = order_.insert(order_.end(),
                                      {std::string(svg), budget_microseconds, promise.get_future().share()});
                index_.emplace(key_of(*entry), entry);
            }
        }
        if (earlier.valid()) return earlier.get();
        Drawn drawn = draw_svg(with_drop_shadows_spelt_out(svg), canvas, budget_microseconds);
        promise.set_value(drawn);
        remember(entry, drawn);
        return drawn;
    }

private:
    static DrawKey key_of(const RememberedDraw& draw) { return {draw.svg, draw.budget_microseconds}; }

    // Keeps what the picture caused (a drawing, or a failure of its own), forgetting the oldest
    // beyond the bound; forgets a failure of the program (no drawing process, the program ending),
    // so that a later picture is drawn again.
    void remember(std::list<RememberedDraw>::iterator entry, const Drawn& drawn) {
        std::lock_guard lock(mutex_);
        if (!drawn && !drawn.error().caused_by_the_picture) {
            forget(entry);
            return;
        }
        entry->held_bytes = entry->svg.size() + (drawn ? drawn->png.size() : 0);
        held_ += entry->held_bytes;
        for (auto oldest = order_.begin(); held_ > remembered_bytes && oldest != order_.end();) {
            const auto next = std::next(oldest);
            if (oldest->held_bytes > 0) forget(oldest);  // one still drawn is waited for
            oldest = next;
        }
    }

    void forget(std::list<RememberedDraw>::iterator entry) {
        held_ -= entry->held_bytes;
        index_.erase(key_of(*entry));
        order_.erase(entry);
    }

    std::mutex mutex_;
    std::list<RememberedDraw> order_;
    std::unordered_map<DrawKey, std::list<RememberedDraw>::iterator, DrawKeyHash> index_;
    std::size_t held_ = 0;
};

}  // namespace

std::uint32_t svg_keep_budget_microseconds() {
    return keep_budget.load();
}

void set_svg_keep_budget_microseconds(std::uint32_t budget) {
    keep_budget.store(budget);
}

std::expected<MeasuredSvg, std::string> measured_svg(std::string_view sanitised_svg) {
    auto own_size = svg_size_within_cheap_bound(sanitised_svg);
    if (!own_size) return std::unexpected(std::move(own_size.error()));
    static RememberedDraws remembered;
    Drawn drawn =
        remembered.draw(sanitised_svg, svg_keep_budget_microseconds(), svg_drawing_canvas(*own_size));
    if (!drawn) return std::unexpected(std::move(drawn.error().reason));
    MeasuredSvg measured{std::nullopt, drawn->cpu_seconds, *own_size};
    if (!drawn->png.empty()) measured.png = std::move(drawn->png);
    return measured;
}

}  // namespace converter_core
