// stream_reference: the plain reference filter as a program, for streams
// too large to hold. Reads a chunk at a time, exactly as the rules cut them,
// and searches each whole with std::string_view::find.
//
//   stream_reference [warning number] ... < input > expected-output
//
// Exit status: 1 when "error EDC" occurred anywhere, else 0.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> entries;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "SOM")
            entries.insert(entries.end(), {"EDC0811", "EDC0805", "somInitializeClass"});
        else
            entries.emplace_back(argv[i]);
    }
    std::string chunk;
    std::string tail;  // the end of the line so far, for an error marker across chunks
    bool error_seen = false;
    int byte = 0;
    while (byte != EOF) {
        chunk.clear();
        while (chunk.size() < 999 && (byte = getchar_unlocked()) != EOF) {
            chunk += static_cast<char>(byte);
            if (byte == '\n')
                break;
        }
        if (chunk.empty())
            break;
        const std::string_view text = chunk;
        bool silenced = false;
        if (text.find("warning EDC") != std::string_view::npos) {
            for (const std::string &entry : entries)
                silenced = silenced || text.find(entry) != std::string_view::npos;
        }
        if (!silenced)
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        tail += chunk;
        error_seen = error_seen || tail.find("error EDC") != std::string::npos;
        tail = chunk.back() == '\n' ? "" : tail.substr(tail.size() < 8 ? 0 : tail.size() - 8);
    }
    return error_seen ? 1 : 0;
}
