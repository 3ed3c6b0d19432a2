// The UI thread's images: textures and animations ready to draw, each cache under a byte
// budget with least-recently-used eviction; the keys asked for and still outstanding; the
// error texts of failed decodes; and the per-frame upload of decoded results.
//
// UI thread only: GL objects are created and freed here and nowhere else. The `DecodeQueue`
// handle is the one part shared with the decoder threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/channel.hpp"
#include "app/decode_queue.hpp"
#include "app/decoder_threads.hpp"

namespace kestrane::ui {

class MainWindow;

// One GL texture, freed with its last handle.
class GlTexture {
  public:
    GlTexture(unsigned id, std::uint32_t width, std::uint32_t height)
        : id_(id), width_(width), height_(height) {}
    ~GlTexture();
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    [[nodiscard]] ImTextureID texture_id() const;
    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }

  private:
    unsigned id_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

using TextureHandle = std::shared_ptr<const GlTexture>;

struct Animation {
    std::vector<TextureHandle> frames;
    AnimationTimeline timeline;
    ImVec2 size;
    double started_at = 0;  // the window's clock when it was uploaded
};

using ImageEntry = std::variant<TextureHandle, std::shared_ptr<const Animation>>;

inline constexpr std::uint64_t still_texture_budget = 268'435'456;  // 256 MiB
inline constexpr std::uint64_t animation_budget = 201'326'592;      // 192 MiB
inline constexpr std::chrono::nanoseconds upload_time_budget{3'000'000};
inline constexpr std::uint64_t large_upload_bytes = 8'388'608;  // 8 MiB

// Values by `ImageKey` under a byte budget; the least recently used go first.
template <class Value>
class ByteBudgetCache {
  public:
    explicit ByteBudgetCache(std::uint64_t capacity) : capacity_(capacity) {}

    // The value, marked as just used.
    const Value* find(const ImageKey& key) {
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            return nullptr;
        }
        mark_used(found);
        return &found->second.value;
    }

    // Inserts under the budget, evicting the least recently used entries whose keys are not
    // protected (an entry of `key` itself never is). False, with nothing changed, when the
    // value cannot fit. Costs the protected keys' lookups and the evictions, never a walk over
    // every entry: the grid inserts many thumbnails a second into a cache of thousands.
    bool insert(const ImageKey& key, Value value, std::uint64_t bytes,
                const std::set<ImageKey>& protected_keys) {
        std::uint64_t protected_bytes = 0;
        for (const ImageKey& kept : protected_keys) {
            auto found = entries_.find(kept);
            if (found != entries_.end() && !(kept == key)) {
                protected_bytes += found->second.bytes;
            }
        }
        if (bytes > capacity_ || bytes + protected_bytes > capacity_) {
            return false;
        }
        erase(key);
        for (auto oldest = by_use_.begin(); used_ + bytes > capacity_ && oldest != by_use_.end();) {
            if (protected_keys.contains(oldest->second)) {
                ++oldest;
                continue;
            }
            auto entry = entries_.find(oldest->second);
            used_ -= entry->second.bytes;
            entries_.erase(entry);
            oldest = by_use_.erase(oldest);
        }
        ++clock_;
        entries_.insert_or_assign(key, Entry{std::move(value), bytes, clock_});
        by_use_.emplace(clock_, key);
        used_ += bytes;
        return true;
    }

    void erase(const ImageKey& key) {
        auto found = entries_.find(key);
        if (found != entries_.end()) {
            remove(found);
        }
    }

    // Removes every entry of these paths.
    void erase_paths(const std::set<std::filesystem::path>& paths) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            if (paths.contains(it->first.path)) {
                remove(it);
            }
            it = next;
        }
    }

    void clear() {
        entries_.clear();
        by_use_.clear();
        used_ = 0;
    }

    [[nodiscard]] bool contains(const ImageKey& key) const { return entries_.contains(key); }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] std::uint64_t used_bytes() const { return used_; }
    [[nodiscard]] std::uint64_t capacity_bytes() const { return capacity_; }

  private:
    struct Entry {
        Value value;
        std::uint64_t bytes = 0;
        std::uint64_t last_use = 0;
    };
    using Entries = std::map<ImageKey, Entry>;

    void mark_used(typename Entries::iterator entry) {
        by_use_.erase(entry->second.last_use);
        entry->second.last_use = ++clock_;
        by_use_.emplace(clock_, entry->first);
    }

    void remove(typename Entries::iterator entry) {
        used_ -= entry->second.bytes;
        by_use_.erase(entry->second.last_use);
        entries_.erase(entry);
    }

    Entries entries_;
    std::map<std::uint64_t, ImageKey> by_use_;  // least recently used first
    std::uint64_t capacity_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t clock_ = 0;
};

class TextureManager {
  public:
    TextureManager(std::shared_ptr<DecodeQueue> queue, Receiver<DecodeResult> results,
                   std::uint64_t still_budget = still_texture_budget,
                   std::uint64_t animation_bytes = animation_budget);

    // The image if it is ready (animations first), marked as just used.
    std::optional<ImageEntry> find_image(const ImageKey& key);

    // The image if ready; otherwise queues it at `priority` unless it is already pending,
    // failed or refused. The key counts as wanted in this frame either way.
    std::optional<ImageEntry> register_image_request(const std::filesystem::path& path,
                                                     std::uint32_t size, std::uint8_t priority);

    // The viewer's request: the image and its grid thumbnail, both at the viewer's priority;
    // the image when ready, else the thumbnail when ready.
    std::optional<ImageEntry> request_image(const std::filesystem::path& path, std::uint32_t size);

    // The frame's drawing starts asking: last frame's wanted keys stop counting (they stayed
    // protected from eviction through this frame's uploads).
    void begin_image_requests();

    // End of the frame: withdraws what this frame did not ask for again, from the queue, the
    // pending keys and the refusals.
    void retain_wanted_requests();

    // These files were rewritten or removed: their images, requests and results in flight are
    // forgotten, and every error text with them.
    void forget_removed_photos(const std::vector<std::filesystem::path>& paths);

    // A folder is opened: a new image-request generation, everything emptied.
    void reset_folder();

    // Stops the decoder threads; asking for images queues nothing from then on.
    void shutdown_decoders();

    // Uploads the decoded results that have arrived, within the frame's time budget.
    void update_textures(MainWindow& window);

    [[nodiscard]] const std::map<ImageKey, std::string>& errors() const { return errors_; }
    [[nodiscard]] std::uint64_t ready_count() const { return ready_count_; }
    [[nodiscard]] std::uint64_t animation_count() const { return animation_count_; }
    [[nodiscard]] std::size_t pending_count() const { return pending_.size(); }
    [[nodiscard]] bool is_pending(const ImageKey& key) const { return pending_.contains(key); }
    [[nodiscard]] bool is_refused(const ImageKey& key) const { return refused_.contains(key); }
    [[nodiscard]] std::uint64_t image_request_generation() const { return generation_; }
    [[nodiscard]] const ByteBudgetCache<TextureHandle>& still_textures() const {
        return still_textures_;
    }

  private:
    // What became of one result: whether the frame's draining goes on.
    bool accept_result(DecodeResult result, MainWindow& window, int& uploads);
    bool accept_still(const ImageKey& key, TextureImage image, bool was_pending, int& uploads);
    bool accept_animation(const ImageKey& key, AnimationFrames frames, bool was_pending,
                          MainWindow& window, int& uploads);

    ByteBudgetCache<TextureHandle> still_textures_;
    ByteBudgetCache<std::shared_ptr<const Animation>> animations_;
    std::set<ImageKey> pending_;
    std::set<ImageKey> wanted_images_;
    std::set<ImageKey> wanted_last_frame_;
    // Images the budget refused, still or animated: not asked for again while wanted.
    std::set<ImageKey> refused_;
    std::map<ImageKey, std::string> errors_;
    // The newest request sequence of each key; after a turn, results up to the sequence
    // noted for the key come from the file's old content and are dropped.
    std::map<ImageKey, std::uint64_t> issued_;
    std::map<ImageKey, std::uint64_t> outdated_through_;
    std::shared_ptr<DecodeQueue> queue_;
    Receiver<DecodeResult> results_;
    std::uint64_t generation_ = 0;
    std::uint64_t ready_count_ = 0;
    std::uint64_t animation_count_ = 0;
};

// A texture of the image, named for debugging after `name`.
[[nodiscard]] TextureHandle upload_texture(const std::vector<std::uint8_t>& rgba,
                                           std::uint32_t width, std::uint32_t height);

// The frame of an animation to show `elapsed_seconds` after its start, and how long it stays
// (none for the last frame of a finished animation, which stays for good).
struct FrameChoice {
    std::size_t index = 0;
    std::optional<std::uint64_t> remaining_ms;

    bool operator==(const FrameChoice&) const = default;
};
[[nodiscard]] FrameChoice animation_frame_choice(const AnimationTimeline& timeline,
                                                 double elapsed_seconds);

// Paints the entry (an animation at its current frame) into `rect`, turned clockwise by
// `turns` quarter turns, and asks for the repaint of the next animation frame.
void animation_frame_at(ImDrawList& painter, ImVec2 min, ImVec2 max, const ImageEntry& entry,
                        std::uint8_t turns, MainWindow& window);

}  // namespace kestrane::ui
