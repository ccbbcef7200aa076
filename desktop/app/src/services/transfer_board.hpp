#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "services/body_budget.hpp"
#include "services/transfer_pace.hpp"

namespace quirevane::services {

// The bounded room of the bridge: connections served at once, intake requests served at once and
// the room their bodies take, and the pace by which transfers that hold it are judged.
struct BridgeRoom {
    std::size_t max_connections;
    std::size_t max_intake_requests;
    BodyRoom bodies;
    LoopbackPace pace;
};

// One connection being served. Its own thread reports how its request comes in; the board reads
// that to judge whom to cut, and a cut ends the thread's wait for the client at once.
class Transfer {
public:
    explicit Transfer(int socket);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The bytes of the request head received so far; false once the transfer was cut.
    bool head_received(std::size_t bytes);
    // The head is in and the body's stage begins; false once the transfer was cut.
    bool begin_body();
    // Before and after each wait for the client's bytes; false once the transfer was cut, also
    // when the cut is what ended the wait.
    bool await_client();
    bool client_answered();
    void body_received(std::size_t bytes);
    // The client sent nothing more for as long as a read may wait (or fell behind the reading
    // pace) before its body was in; the body was given up.
    void body_fell_behind() { fell_behind_ = true; }
    bool fell_behind() const { return fell_behind_; }
    bool was_cut() const;

private:
    friend class TransferBoard;
    // Only a transfer waiting for its client is cut; one cut stays so.
    enum class State { Busy, Awaiting, Cut };

    TransferProgress progress(std::chrono::steady_clock::time_point now) const;

    const int socket_;
    std::atomic<State> state_{State::Awaiting};
    std::atomic<bool> in_body_{false};
    std::atomic<bool> fell_behind_{false};
    std::atomic<std::chrono::steady_clock::rep> stage_began_;
    std::atomic<std::size_t> bytes_{0};
    // Guarded by the board's mutex.
    bool holds_connection_ = true;
    bool holds_intake_slot_ = false;
    std::optional<BodyBudget::Reservation> body_room_;
};

// What the board holds now, and how many transfers it has cut so far.
struct TransferTally {
    std::size_t connections = 0;
    std::size_t intake_requests = 0;
    std::size_t cut = 0;
};

// The connections being served and what they hold. When a request finds no connection, intake
// slot or body room free, the transfers furthest behind the loopback pace that hold what it lacks
// are cut (pick_transfers_to_cut) and it takes their room at once; while nothing is lacking,
// nothing is cut. A cut is logged; the cut transfer's thread answers its client.
class TransferBoard {
public:
    explicit TransferBoard(BridgeRoom room);
    TransferBoard(const TransferBoard&) = delete;
    TransferBoard& operator=(const TransferBoard&) = delete;

    // A connection's place on the board, left (with all it holds) when it ends.
    class Place {
    public:
        Place(Place&& other) noexcept;
        Place& operator=(Place&&) = delete;
        ~Place();
        Transfer& transfer() const { return *transfer_; }

    private:
        friend class TransferBoard;
        Place(TransferBoard& board, std::list<Transfer>::iterator transfer)
            : board_(&board), transfer_(transfer) {}

        TransferBoard* board_;
        std::list<Transfer>::iterator transfer_;
    };

    // A place for the connection on `socket`; none when every connection is taken and no
    // transfer behind the pace holds one.
    std::optional<Place> admit_connection(int socket);

    enum class IntakeAdmission { Admitted, NoSlot, NoRoom };
    // An intake slot and room for a body of `body_bytes` for the request of `transfer`, held until
    // end_intake or the end of its connection. A request admitted before is admitted at once.
    IntakeAdmission admit_intake(Transfer& transfer, std::size_t body_bytes);
    void end_intake(Transfer& transfer);

    TransferTally tally() const;

private:
    // Cuts transfers until `lacking` (recomputed after each round) is empty; false when those
    // behind cannot free it. Called with mutex_ held; what was cut goes into `cut`.
    bool make_way(const std::function<std::vector<HeldRoom>()>& lacking, std::vector<TransferProgress>& cut);
    bool cut_transfer(Transfer& transfer);
    void give_back(Transfer& transfer);
    void leave(std::list<Transfer>::iterator transfer);

    const BridgeRoom room_;
    mutable std::mutex mutex_;
    BodyBudget budget_;
    std::list<Transfer> transfers_;
    std::size_t connections_ = 0;
    std::size_t intake_requests_ = 0;
    std::size_t cut_ = 0;
};

// The transfer of the connection this thread serves. BoundedServer sets it while it serves a
// connection, and only the handlers it runs ask for it.
Transfer& served_transfer();

class ServingTransfer {
public:
    explicit ServingTransfer(Transfer& transfer);
    ServingTransfer(const ServingTransfer&) = delete;
    ServingTransfer& operator=(const ServingTransfer&) = delete;
    ~ServingTransfer();
};

}  // namespace quirevane::services
