/*
 * Turns decode results into OpenGL textures, keeps stills and animations in two budgeted caches
 * and draws them. Requests collect the keys a frame wants and queue what is missing;
 * `update_textures` later takes finished results, drops outdated ones and uploads within a time
 * budget. `begin_image_requests` starts a new set of wanted keys, and `retain_wanted_requests`
 * must follow the frame's requests, since it drops pending keys outside that set. Creating and
 * releasing textures both call GL, so the context must be current on the calling thread.
 */
#include "ui/textures.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/translation.hpp"
#include "ui/main_window.hpp"

namespace kestrane::ui {

// Runs when the last shared handle goes, so a texture dropped by a cache lives on while an
// `ImageEntry` still holds it.
GlTexture::~GlTexture() {
    const GLuint id = id_;
    glDeleteTextures(1, &id);
}

ImTextureID GlTexture::texture_id() const {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_));
}

// `rgba` must hold width * height * 4 bytes in tightly packed rows, 80,000 for 200 x 100; GL reads
// that many without knowing the vector's length.
TextureHandle upload_texture(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                             std::uint32_t height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and without this
    // line the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return std::make_shared<const GlTexture>(id, width, height);
}

TextureManager::TextureManager(std::shared_ptr<DecodeQueue> queue, Receiver<DecodeResult> results,
                               std::uint64_t still_budget, std::uint64_t animation_bytes)
    : still_textures_(still_budget),
      animations_(animation_bytes),
      queue_(std::move(queue)),
      results_(std::move(results)) {}

std::optional<ImageEntry> TextureManager::find_image(const ImageKey& key) {
    if (const auto* animation = animations_.find(key)) {
        return ImageEntry{*animation};
    }
    if (const auto* texture = still_textures_.find(key)) {
        return ImageEntry{*texture};
    }
    return std::nullopt;
}

std::optional<ImageEntry> TextureManager::register_image_request(const std::filesystem::path& path,
                                                                 std::uint32_t size,
                                                                 std::uint8_t priority) {
    ImageKey key{path, size};
    auto found = find_image(key);
    // Marked even on a hit, because the wanted keys are also the ones protected when a new texture
    // enters a cache.
    wanted_images_.insert(key);
    if (found) {
        return found;
    }
    // Without the last two checks, a file that failed to decode or a picture the cache turned down
    // would be decoded again in each frame that shows it.
    if (pending_.contains(key) || errors_.contains(key) || refused_.contains(key)) {
        return std::nullopt;
    }
    if (auto sequence = queue_->push(generation_, key, priority)) {
        issued_[key] = *sequence;
    }
    pending_.insert(std::move(key));
    return std::nullopt;
}

std::optional<ImageEntry> TextureManager::request_image(const std::filesystem::path& path,
                                                        std::uint32_t size) {
    ImageKey key{path, size};
    if (auto found = find_image(key)) {
        wanted_images_.insert(std::move(key));
        return found;
    }
    // Reached only when the wanted size is missing: the grid thumbnail, if cached, stands in until
    // the larger picture arrives.
    auto thumbnail = register_image_request(path, grid_thumbnail_size, decode_priority::viewer);
    auto image = register_image_request(path, size, decode_priority::viewer);
    return image ? image : thumbnail;
}

void TextureManager::begin_image_requests() {
    wanted_last_frame_ = std::move(wanted_images_);
    // A moved-from set has unspecified contents, so it is emptied explicitly.
    wanted_images_.clear();
}

void TextureManager::retain_wanted_requests() {
    queue_->retain_wanted(generation_, wanted_images_);
    // A key left here after its job was dropped would count as pending and not be queued again.
    // Trimming `refused_` gives a picture another try when it is next shown; `errors_` is not
    // trimmed here.
    std::erase_if(pending_, [&](const ImageKey& key) { return !wanted_images_.contains(key); });
    std::erase_if(refused_, [&](const ImageKey& key) { return !wanted_images_.contains(key); });
}

void TextureManager::forget_removed_photos(const std::vector<std::filesystem::path>& paths) {
    const std::set<std::filesystem::path> removed(paths.begin(), paths.end());
    still_textures_.erase_paths(removed);
    animations_.erase_paths(removed);
    std::erase_if(pending_, [&](const ImageKey& key) { return removed.contains(key.path); });
    std::erase_if(refused_, [&](const ImageKey& key) { return removed.contains(key.path); });
    // Jobs already issued may still deliver. With sequence 7 recorded for a key, `accept_result`
    // drops results 5 and 7 but takes 8, which was requested after the removal.
    for (const auto& [key, sequence] : issued_) {
        if (removed.contains(key.path)) {
            outdated_through_[key] = sequence;
        }
    }
    errors_.clear();
}

void TextureManager::reset_folder() {
    // Results of the old folder now fail the generation check in `accept_result`, so the sequence
    // records can be emptied too.
    ++generation_;
    still_textures_.clear();
    animations_.clear();
    pending_.clear();
    wanted_images_.clear();
    wanted_last_frame_.clear();
    refused_.clear();
    errors_.clear();
    issued_.clear();
    outdated_through_.clear();
    ready_count_ = 0;
    animation_count_ = 0;
    queue_->reset_folder(generation_);
}

void TextureManager::shutdown_decoders() {
    queue_->shutdown();
}

void TextureManager::update_textures(MainWindow& window) {
    const auto started = std::chrono::steady_clock::now();
    int uploads = 0;
    while (true) {
        // Checked only after an upload, so each call makes progress even when one upload exceeds
        // the budget. The repaint brings another frame for the results still waiting.
        if (uploads > 0 && std::chrono::steady_clock::now() - started >= upload_time_budget) {
            window.request_repaint();
            return;
        }
        auto result = results_.try_receive();
        if (!result) {
            return;
        }
        if (!accept_result(std::move(*result), window, uploads)) {
            return;
        }
    }
}

// Returns whether the caller may take another result in this frame; false follows a large one.
bool TextureManager::accept_result(DecodeResult result, MainWindow& window, int& uploads) {
    if (result.image_request_generation != generation_) {
        return true;
    }
    ImageKey key{std::move(result.path), result.size};
    if (auto outdated = outdated_through_.find(key);
        outdated != outdated_through_.end() && result.sequence <= outdated->second) {
        return true;
    }
    const bool was_pending = pending_.erase(key) > 0;
    // A result nobody waits for any more is kept only if it is a still of a fixed size and cheap
    // to upload.
    if (!was_pending) {
        const auto* still = std::get_if<TextureImage>(&result.outcome);
        if (still == nullptr || key.size == 0 || still->bytes > large_upload_bytes) {
            return true;
        }
    }
    if (auto* failure = std::get_if<DecodeFailure>(&result.outcome)) {
        if (was_pending) {
            errors_[key] = std::move(failure->text);
        }
        return true;
    }
    if (auto* still = std::get_if<TextureImage>(&result.outcome)) {
        return accept_still(key, std::move(*still), was_pending, uploads);
    }
    return accept_animation(key, std::move(std::get<AnimationFrames>(result.outcome)), was_pending,
                            window, uploads);
}

bool TextureManager::accept_still(const ImageKey& key, TextureImage image, bool was_pending,
                                  int& uploads) {
    // Size 0 asks for native resolution, so a reduced picture is no answer. Recording an error
    // stops further requests for it.
    if (key.size == 0 && image.reduced) {
        errors_[key] = std::string(translate(ui_is_french(), "Native resolution unavailable"));
        return true;
    }
    // What the viewer and the grid showed last frame stays: otherwise a full-size picture and
    // its neighbours could push each other out in every frame.
    std::set<ImageKey> protected_keys = wanted_last_frame_;
    protected_keys.insert(wanted_images_.begin(), wanted_images_.end());
    TextureHandle texture = upload_texture(image.rgba, image.width, image.height);
    if (!still_textures_.insert(key, std::move(texture), image.bytes, protected_keys)) {
        refused_.insert(key);
    }
    if (was_pending) {
        ++ready_count_;
    }
    ++uploads;
    return image.bytes <= large_upload_bytes;
}

// `accept_result` drops animations that are no longer pending, so `was_pending` is true here and
// the counters need no check.
bool TextureManager::accept_animation(const ImageKey& key, AnimationFrames frames, bool was_pending,
                                      MainWindow& window, int& uploads) {
    (void)was_pending;
    auto animation = std::make_shared<Animation>();
    animation->started_at = window.time();
    for (const auto& frame : frames.frames) {
        animation->frames.push_back(upload_texture(frame, frames.width, frames.height));
    }
    animation->timeline = std::move(frames.timeline);
    animation->size = ImVec2(static_cast<float>(frames.width), static_cast<float>(frames.height));
    std::set<ImageKey> protected_keys = wanted_last_frame_;
    protected_keys.insert(wanted_images_.begin(), wanted_images_.end());
    if (!animations_.insert(key, std::move(animation), frames.bytes, protected_keys)) {
        refused_.insert(key);
        return frames.bytes <= large_upload_bytes;
    }
    ++ready_count_;
    ++animation_count_;
    ++uploads;
    return frames.bytes <= large_upload_bytes;
}

// `frame_ends_ms` holds ascending end times counted from the start. With ends 100, 250 and 400,
// 0.5 s gives 500 % 400 = 100, which selects frame 1 with 150 ms left.
FrameChoice animation_frame_choice(const AnimationTimeline& timeline, double elapsed_seconds) {
    const auto& ends = timeline.frame_ends_ms;
    if (ends.empty()) {
        return {};
    }
    const double elapsed_ms = elapsed_seconds > 0 ? elapsed_seconds * 1000.0 : 0.0;
    // Converting a double too large for the integer type is undefined behaviour, hence the clamp.
    const std::uint64_t elapsed =
        elapsed_ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())
            ? std::numeric_limits<std::uint64_t>::max()
            : static_cast<std::uint64_t>(elapsed_ms);
    const std::uint64_t total = ends.back();
    const auto& repeat = timeline.repeat;
    // Two rounds of 400 ms finish at 800, where 800 / 400 reaches 2. A total of 0 is tested first
    // to avoid dividing by it.
    const bool finished =
        repeat.kind == Repeat::Kind::Finite && (total == 0 || elapsed / total >= repeat.count);
    if (total == 0 || finished) {
        return {ends.size() - 1, std::nullopt};
    }
    const std::uint64_t t = elapsed % total;
    // `t` is below the last end, so an end is always found, and the time left is at least 1 ms.
    const auto end = std::upper_bound(ends.begin(), ends.end(), t);
    return {static_cast<std::size_t>(end - ends.begin()), *end - t};
}

void animation_frame_at(ImDrawList& painter, ImVec2 min, ImVec2 max, const ImageEntry& entry,
                        std::uint8_t turns, MainWindow& window) {
    ImTextureID texture{};
    if (const auto* still = std::get_if<TextureHandle>(&entry)) {
        texture = (*still)->texture_id();
    } else {
        const Animation& animation = *std::get<std::shared_ptr<const Animation>>(entry);
        // Also keeps `size() - 1` below from wrapping around.
        if (animation.frames.empty()) {
            return;
        }
        const FrameChoice choice =
            animation_frame_choice(animation.timeline, window.time() - animation.started_at);
        texture =
            animation.frames[std::min(choice.index, animation.frames.size() - 1)]->texture_id();
        // A finished animation has no time left and asks for no further repaint.
        if (choice.remaining_ms) {
            window.request_repaint_after(std::chrono::milliseconds(*choice.remaining_ms));
        }
    }
    const ImVec2 corners[4] = {min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y)};
    const ImVec2 uvs[4] = {ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1)};
    // Each turn shifts the texture corners by one: with `turns` 1, the top left of the screen
    // shows the picture's bottom left, a clockwise quarter turn. Adding 4 keeps the index from
    // going negative. The rectangle is filled as given, so for odd turns the caller must swap its
    // sides to keep the proportions.
    auto uv = [&](int vertex) { return uvs[(vertex - turns % 4 + 4) % 4]; };
    painter.AddImageQuad(texture, corners[0], corners[1], corners[2], corners[3], uv(0), uv(1),
                         uv(2), uv(3), IM_COL32_WHITE);
}

}  // namespace kestrane::ui
