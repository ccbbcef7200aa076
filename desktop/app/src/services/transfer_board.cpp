/*
 * Keeps count of the connections, intake slots and body room in use, and cuts slow transfers when
 * a new request finds none free. A connection enters through admit_connection, may take an intake
 * slot and body room through admit_intake, and gives everything back when its Place is destroyed.
 * Serving threads report progress through atomics without taking the board's mutex, while the
 * counts and the holdings of each transfer change only under it. The state of a transfer settles
 * the race between its thread and a cut, as both must move it away from Awaiting.
 */
#include "services/transfer_board.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include "infrastructure/logging.hpp"

namespace quirevane::services {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds of cutting for one request: a transfer picked may have stopped waiting for its client
// meanwhile, and then another is picked.
constexpr int kCuttingRounds = 8;

// Null unless a ServingTransfer is alive on this thread.
thread_local Transfer* serving = nullptr;

void log_cuts(const std::vector<TransferProgress>& cut) {
    const auto log = infrastructure::log_target("quirevane::services::http_server");
    for (const TransferProgress& transfer : cut) {
        log->warn(
            "Cut a request {} that came too slowly ({} bytes in {:.1f} s) to make room for another request",
            transfer.stage == TransferProgress::Stage::Head ? "head" : "body", transfer.bytes,
            std::chrono::duration<double>(transfer.elapsed).count());
    }
}

HeldRoom held_by(bool connection, bool intake_slot, const std::optional<BodyBudget::Reservation>& body) {
    HeldRoom held = body ? body->held() : HeldRoom{};
    held.connections = connection ? 1 : 0;
    held.intake_slots = intake_slot ? 1 : 0;
    return held;
}

// What is lacking of a count that may hold `limit` and holds `in_use`.
std::vector<HeldRoom> lacking_of(std::size_t in_use, std::size_t limit, std::size_t HeldRoom::*member) {
    // With 10 in use of 10, one is lacking: the one the new request needs.
    if (in_use < limit) return {};
    HeldRoom lacking;
    lacking.*member = in_use - limit + 1;
    return {lacking};
}

}  // namespace

Transfer::Transfer(int socket) : socket_(socket), stage_began_(Clock::now().time_since_epoch().count()) {}

bool Transfer::head_received(std::size_t bytes) {
    // The head's count is a running total and replaces the old value, while body_received adds
    // each new piece.
    bytes_ = bytes;
    return state_ != State::Cut;
}

bool Transfer::begin_body() {
    State awaiting = State::Awaiting;
    // Leaving Awaiting first means the transfer cannot be cut while the fields of its stage are
    // being reset. This succeeds only from Awaiting, so await_client must come again before the
    // next wait.
    if (!state_.compare_exchange_strong(awaiting, State::Busy)) return false;
    bytes_ = 0;
    stage_began_ = Clock::now().time_since_epoch().count();
    in_body_ = true;
    return true;
}

bool Transfer::await_client() {
    State busy = State::Busy;
    return state_.compare_exchange_strong(busy, State::Awaiting);
}

bool Transfer::client_answered() {
    State awaiting = State::Awaiting;
    return state_.compare_exchange_strong(awaiting, State::Busy);
}

void Transfer::body_received(std::size_t bytes) {
    bytes_ += bytes;
}

bool Transfer::was_cut() const {
    return state_ == State::Cut;
}

TransferProgress Transfer::progress(Clock::time_point now) const {
    return {.stage = in_body_ ? TransferProgress::Stage::Body : TransferProgress::Stage::Head,
            .elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                now - Clock::time_point(Clock::duration(stage_began_.load()))),
            .bytes = bytes_,
            .held = held_by(holds_connection_, holds_intake_slot_, body_room_)};
}

TransferBoard::Place::Place(Place&& other) noexcept : board_(other.board_), transfer_(other.transfer_) {
    // The moved-from place must not leave the board too, or the transfer would be erased twice.
    other.board_ = nullptr;
}

TransferBoard::Place::~Place() {
    if (board_) board_->leave(transfer_);
}

TransferBoard::TransferBoard(BridgeRoom room) : room_(room), budget_(room.bodies) {}

std::optional<TransferBoard::Place> TransferBoard::admit_connection(int socket) {
    std::vector<TransferProgress> cut;
    std::optional<Place> place;
    {
        std::lock_guard lock(mutex_);
        if (make_way(
                [this] { return lacking_of(connections_, room_.max_connections, &HeldRoom::connections); },
                cut)) {
            ++connections_;
            // A new Transfer starts with holds_connection_ set, which matches the count just
            // raised.
            place.emplace(Place(*this, transfers_.emplace(transfers_.end(), socket)));
        }
    }
    // Logged after the lock is released, so that writing the log does not hold up other threads.
    log_cuts(cut);
    return place;
}

TransferBoard::IntakeAdmission TransferBoard::admit_intake(Transfer& transfer, std::size_t body_bytes) {
    std::vector<TransferProgress> cut;
    IntakeAdmission admission = IntakeAdmission::Admitted;
    {
        std::lock_guard lock(mutex_);
        if (transfer.holds_intake_slot_) return IntakeAdmission::Admitted;
        if (transfer.was_cut() || !make_way(
                                      [this] {
                                          return lacking_of(intake_requests_, room_.max_intake_requests,
                                                            &HeldRoom::intake_slots);
                                      },
                                      cut)) {
            admission = IntakeAdmission::NoSlot;
        } else {
            // The slot is taken before room for the body is sought, and is put back below if that
            // room cannot be found.
            ++intake_requests_;
            transfer.holds_intake_slot_ = true;
            auto room = make_way([this, body_bytes] { return budget_.lacking(body_bytes); }, cut)
                            ? budget_.reserve(body_bytes)
                            : std::nullopt;
            if (room) {
                transfer.body_room_.emplace(std::move(*room));
            } else {
                --intake_requests_;
                transfer.holds_intake_slot_ = false;
                admission = IntakeAdmission::NoRoom;
            }
        }
    }
    log_cuts(cut);
    return admission;
}

void TransferBoard::end_intake(Transfer& transfer) {
    std::lock_guard lock(mutex_);
    // A cut has already given the slot back and cleared the flag, so the count does not drop
    // twice.
    if (transfer.holds_intake_slot_) --intake_requests_;
    transfer.holds_intake_slot_ = false;
    transfer.body_room_.reset();
}

TransferTally TransferBoard::tally() const {
    std::lock_guard lock(mutex_);
    return {.connections = connections_, .intake_requests = intake_requests_, .cut = cut_};
}

// Each round measures what is lacking afresh, takes a snapshot of the transfers waiting for their
// clients and cuts those picked from it. `waiting` and `progress` are filled in step, so an index
// into one fits the other.
bool TransferBoard::make_way(const std::function<std::vector<HeldRoom>()>& lacking,
                             std::vector<TransferProgress>& cut) {
    for (int round = 0; round < kCuttingRounds; ++round) {
        const std::vector<HeldRoom> needs = lacking();
        if (needs.empty()) return true;
        std::vector<Transfer*> waiting;
        std::vector<TransferProgress> progress;
        const auto now = Clock::now();
        for (Transfer& transfer : transfers_) {
            if (transfer.state_ != Transfer::State::Awaiting) continue;
            waiting.push_back(&transfer);
            progress.push_back(transfer.progress(now));
        }
        std::vector<std::size_t> chosen;
        // The needs are alternatives: the first one that the slow transfers can free is enough.
        for (const HeldRoom& need : needs) {
            chosen = pick_transfers_to_cut(progress, need, room_.pace);
            if (!chosen.empty()) break;
        }
        if (chosen.empty()) return false;
        for (const std::size_t index : chosen) {
            // A transfer whose client has answered since the snapshot is no longer Awaiting and
            // escapes the cut; the next round then sees what is still lacking.
            if (cut_transfer(*waiting[index])) cut.push_back(progress[index]);
        }
    }
    // The cuts of the last round have not been checked inside the loop.
    return lacking().empty();
}

bool TransferBoard::cut_transfer(Transfer& transfer) {
    Transfer::State awaiting = Transfer::State::Awaiting;
    if (!transfer.state_.compare_exchange_strong(awaiting, Transfer::State::Cut)) return false;
    // The room is returned now and not when the cut thread finishes, so the waiting request can
    // take it at once.
    give_back(transfer);
    ++cut_;
    // Ends the thread's wait for the client; the socket stays open for its answer.
    ::shutdown(transfer.socket_, SHUT_RD);
    return true;
}

// Clearing the flags makes a second call harmless, which happens when a cut transfer later leaves
// the board.
void TransferBoard::give_back(Transfer& transfer) {
    if (transfer.holds_connection_) --connections_;
    if (transfer.holds_intake_slot_) --intake_requests_;
    transfer.holds_connection_ = false;
    transfer.holds_intake_slot_ = false;
    transfer.body_room_.reset();
}

void TransferBoard::leave(std::list<Transfer>::iterator transfer) {
    std::lock_guard lock(mutex_);
    give_back(*transfer);
    transfers_.erase(transfer);
}

// May be called only while a ServingTransfer exists on the same thread, since the pointer is not
// checked.
Transfer& served_transfer() {
    return *serving;
}

ServingTransfer::ServingTransfer(Transfer& transfer) {
    serving = &transfer;
}

ServingTransfer::~ServingTransfer() {
    serving = nullptr;
}

}  // namespace quirevane::services
