// SPDX-License-Identifier: MIT
#include "folder_workbook_queued.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vexmo {

namespace {

// Rows in arrival order: each is its sheet and how many of fields are its own.
struct batch {
    struct row {
        bool series;
        size_t fields;
    };
    std::vector<row> rows;
    // The fields of all rows lie end to end: rows of 3 and 5 fields own fields 0 to 2 and 3 to 7.
    std::vector<std::string> fields;
};

// The queue and its flags are shared under mutex_; inner_ is the worker's until stop() has joined
// it. At most four batches exist at once (one filling, two queued, one being written), so 1024
// rows.
class queued final : public folder_workbook {
public:
    explicit queued(std::unique_ptr<folder_workbook> inner) : inner_(std::move(inner)) {
        worker_ = std::thread([this] { work(); });
    }

    // Uncommitted, the rows still queued are of no use.
    ~queued() override {
        {
            // This lock must end before stop(), which takes the same mutex. A batch the worker has
            // already taken is still worked through before the join.
            std::lock_guard lock(mutex_);
            queue_.clear();
        }
        stop();
    }

    void readings_row(std::span<const std::string> fields) override { add(false, fields); }
    void series_row(std::span<const std::string> fields) override { add(true, fields); }

    void commit(const nlohmann::json &info) override {
        // Queues the last, partly filled batch. stop() then returns once the worker has drained
        // the queue or failed, so failure_ can be read without the lock.
        hand_over();
        stop();
        if (failure_)
            std::rethrow_exception(failure_);
        inner_->commit(info);
    }

private:
    // Enough rows a batch that the hand-over costs little; few enough batches that memory stays
    // a constant however far the worker falls behind.
    static constexpr size_t rows_per_batch = 256, batches_held = 2;

    void add(bool series, std::span<const std::string> fields) {
        filling_.rows.push_back({series, fields.size()});
        filling_.fields.insert(filling_.fields.end(), fields.begin(), fields.end());
        // A failure of the worker reaches the caller at a hand-over, not at each row.
        if (filling_.rows.size() >= rows_per_batch)
            hand_over();
    }

    void hand_over() {
        std::unique_lock lock(mutex_);
        // failed_ must end the wait too: a failed worker takes no more batches, so room might
        // never come.
        room_.wait(lock, [this] { return queue_.size() < batches_held || failed_; });
        if (failed_) {
            lock.unlock();
            stop();
            std::rethrow_exception(failure_);
        }
        if (!filling_.rows.empty())
            queue_.push_back(std::move(filling_));
        filling_ = {};
        ready_.notify_one();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so that the change cannot slip in between the worker's test and
            // its sleep.
            ending_ = true;
        }
        ready_.notify_one();
        // The destructor calls stop() again after a commit; by then there is nothing left to join.
        if (worker_.joinable())
            worker_.join();
    }

    void work() {
        for (;;) {
            batch b;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || ending_; });
                // ending_ alone does not end the loop: batches still queued are written first.
                if (queue_.empty())
                    return;
                b = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            try {
                size_t at = 0;
                for (const auto &r : b.rows) {
                    const std::span<const std::string> fields(b.fields.data() + at, r.fields);
                    r.series ? inner_->series_row(fields) : inner_->readings_row(fields);
                    at += r.fields;
                }
            } catch (...) {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                failed_ = true;
                queue_.clear();
                room_.notify_one();
                return;
            }
        }
    }

    std::unique_ptr<folder_workbook> inner_;
    batch filling_; // the caller's alone
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<batch> queue_;
    bool ending_ = false, failed_ = false;
    std::exception_ptr failure_; // set once, before failed_, under mutex_
    std::thread worker_;
};

} // namespace

std::unique_ptr<folder_workbook> queued_workbook(std::unique_ptr<folder_workbook> inner) {
    // Null stays null, so a caller can still tell that there is no workbook.
    if (!inner)
        return inner;
    return std::make_unique<queued>(std::move(inner));
}

} // namespace vexmo
