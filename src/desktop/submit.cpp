// Recordings sent to a board over HTTP, one request a file: the file's bytes as the body, the
// player's name and token in the headers; a network failure, a busy board (503) or a limit on
// submissions (429) is tried again a few times, waiting as the board asks, and then left for later.
#include "desktop/submit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/logging.h"
#include "record/recording.h"
#include "sys/daily.h"
#include "sys/file.h"
#include "sys/json.h"
#include "sys/paths.h"

#ifdef MURKSHOAL_HAVE_HTTPLIB
#include <httplib.h>
#endif

namespace {

constexpr const char* kPlayerFile = "murkshoal.player";
constexpr int kAttempts = 4;
constexpr int kLongestWait = 30;  // seconds: a board that asks for longer is left for later

struct Player {
    std::string token;
    std::string name;
};

// murkshoal.player: the token on its first line, the name on its second.
bool _readPlayer(Player* player) {
    std::vector<unsigned char> bytes;
    if (file_readAll(kPlayerFile, 4096, &bytes, nullptr) != FILE_READ_OK) return false;
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find('\n');
    if (end == std::string::npos) return false;
    player->token = text.substr(0, end);
    const size_t nameEnd = text.find('\n', end + 1);
    player->name = text.substr(end + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - end - 1);
    return !player->token.empty();
}

// A new token: 32 bytes of the system's randomness, in hex.
bool _newToken(std::string* token, std::string* why) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    unsigned char bytes[32];
    const bool read = fd >= 0 && ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    if (fd >= 0) close(fd);
    if (!read) {
        *why = "/dev/urandom cannot be read";
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    token->clear();
    for (const unsigned char b : bytes) {
        token->push_back(kHex[b >> 4]);
        token->push_back(kHex[b & 15]);
    }
    return true;
}

// Writes the player file readable by the player alone.
bool _writePlayer(const Player& player, std::string* why) {
    const std::string text = player.token + "\n" + player.name + "\n";
    const std::string scratch = std::string(kPlayerFile) + ".new";
    const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = std::string(scratch) + ": " + file_errorText(errno);
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!written || rename(scratch.c_str(), kPlayerFile) != 0) {
        *why = std::string(kPlayerFile) + ": " + file_errorText(errno);
        unlink(scratch.c_str());
        return false;
    }
    return true;
}

#ifdef MURKSHOAL_HAVE_HTTPLIB

// "http://host:port/path" or "https://..." as the client's scheme-host-port and the path before
// /api. A public board sits behind TLS; the token goes in the clear over http://.
bool _splitUrl(const std::string& url, std::string* origin, std::string* path) {
    const std::string scheme = url.rfind("https://", 0) == 0 ? "https://" : "http://";
    if (url.rfind(scheme, 0) != 0 || url.size() == scheme.size()) return false;
    const size_t slash = url.find('/', scheme.size());
    *origin = url.substr(0, slash);
    *path = slash == std::string::npos ? "" : url.substr(slash);
    while (!path->empty() && path->back() == '/') path->pop_back();
    return true;
}

// One file sent and its verdict printed; the status as submit_files counts it.
int _submitOne(httplib::Client* client, const std::string& target, const std::string& url, const char* file,
               const char* path, const Player& player) {
    std::vector<unsigned char> bytes;
    std::string why;
    switch (file_readAll(path, RECORD_MAX_BYTES, &bytes, &why)) {
    case FILE_READ_OK: break;
    case FILE_READ_TOO_LARGE:
        LOG(nullptr, "%s: not submitted: longer than the largest recording (%zu bytes).", file, RECORD_MAX_BYTES);
        return 1;
    case FILE_READ_MISSING: LOG(nullptr, "%s: not submitted: it cannot be opened.", file); return 1;
    default: LOG(nullptr, "%s: not submitted: %s.", file, why.c_str()); return 1;
    }
    const httplib::Headers headers = {{"X-Player-Name", player.name}, {"Authorization", "Bearer " + player.token}};
    const std::string body(bytes.begin(), bytes.end());
    for (int attempt = 1;; ++attempt) {
        const httplib::Result res = client->Post(target.c_str(), headers, body, "application/octet-stream");
        int wait = attempt;  // seconds before the next attempt
        std::string trouble;
        if (!res) {
            trouble = "the board at " + url + " could not be reached (" + httplib::to_string(res.error()) + ")";
        } else if (res->status == 503 || res->status == 429) {
            wait = attempt;
            if (res->has_header("Retry-After")) {
                const std::string after = res->get_header_value("Retry-After");
                int seconds = 0;
                const auto [end, err] = std::from_chars(after.data(), after.data() + after.size(), seconds);
                if (err == std::errc() && end == after.data() + after.size() && seconds >= 0) wait = seconds;
            }
            trouble = "the board is busy (HTTP " + std::to_string(res->status) + ")";
        } else {
            std::vector<JsonField> fields;
            std::string bad;
            if (!json_readObject(res->body, &fields, &bad)) {
                LOG(nullptr, "%s: not submitted: the answer (HTTP %d) is not a board's: %s.", file, res->status,
                    bad.c_str());
                return 4;
            }
            const JsonField* accepted = json_field(fields, "accepted");
            const JsonField* reason = json_field(fields, "reason");
            const JsonField* verdict = json_field(fields, "verdict");
            const JsonField* status = json_field(fields, "status");
            const std::string verdictText = verdict && verdict->kind == JsonField::STRING ? verdict->text : "";
            if (accepted && accepted->kind == JsonField::BOOLEAN && accepted->boolean) {
                const JsonField* id = json_field(fields, "id");
                const JsonField* rank = json_field(fields, "rank");
                const JsonField* day = json_field(fields, "day");
                LOG(nullptr, "%s: accepted: run %s of the daily sea of %s, rank %s (%s)", file,
                    id ? id->text.c_str() : "?", day ? day->text.c_str() : "?", rank ? rank->text.c_str() : "?",
                    verdictText.c_str());
                return 0;
            }
            LOG(nullptr, "%s: %s%s%s", file,
                reason && reason->kind == JsonField::STRING ? reason->text.c_str() : "Refused.",
                verdictText.empty() ? "" : " ", verdictText.empty() ? "" : ("(" + verdictText + ")").c_str());
            return status && status->kind == JsonField::NUMBER && status->number == 3 ? 3 : 1;
        }
        if (attempt >= kAttempts || wait > kLongestWait) {
            LOG(nullptr, "%s: not submitted: %s; the file is left as it is, to be submitted again later.", file,
                trouble.c_str());
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::seconds(wait < 1 ? 1 : wait));
    }
}

#endif

}  // namespace

int submit_files(const char* url, const char* name, const std::vector<const char*>& files) {
#ifndef MURKSHOAL_HAVE_HTTPLIB
    (void)url;
    (void)name;
    (void)files;
    LOG(nullptr, "This build of murkshoal cannot submit: it was built without cpp-httplib (libcpp-httplib-dev).");
    return 4;
#else
    std::string origin, path;
    if (!_splitUrl(url, &origin, &path)) {
        LOG(nullptr, "--submit takes a board's address, http://HOST:PORT or https://HOST, not \"%s\".", url);
        return 2;
    }
    // The files as given, from the folder the command was typed in: the player file is kept
    // beside the save, which may be elsewhere.
    std::vector<std::string> paths;
    for (const char* file : files) {
        char resolved[PATH_MAX];
        paths.push_back(realpath(file, resolved) ? std::string(resolved) : std::string(file));
    }
    paths_init(nullptr);
    Player player;
    const bool known = _readPlayer(&player);
    std::string why;
    if (!known && !_newToken(&player.token, &why)) {
        LOG(nullptr, "No token for the board: %s.", why.c_str());
        return 2;
    }
    if (name) player.name = name;
    if (player.name.empty()) {
        LOG(nullptr, "--submit needs a player's name the first time: --submit URL --name NAME FILE...");
        return 2;
    }
    // Checked here as the board checks it, so that a name the board would refuse is never kept.
    if (!daily_nameValid(player.name, &why)) {
        if (name)
            LOG(nullptr, "--name \"%s\" is not a name for the board: %s.", name, why.c_str());
        else
            LOG(nullptr, "The name kept in %s is not a name for the board: %s; give another with --name.", kPlayerFile,
                why.c_str());
        return 2;
    }
    if ((!known || name) && !_writePlayer(player, &why)) {
        LOG(nullptr, "The name and token cannot be kept: %s.", why.c_str());
        return 2;
    }
    httplib::Client client(origin);
    client.set_connection_timeout(10);
    client.set_read_timeout(120);  // the board verifies before it answers
    client.set_write_timeout(60);
    const std::string target = path + "/api/runs";
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const int one = _submitOne(&client, target, url, files[i], paths[i].c_str(), player);
        if (status == 0) status = one;
    }
    return status;
#endif
}
