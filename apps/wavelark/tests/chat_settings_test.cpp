/*
 * Checks how the chat connection's settings are normalised, written and read back, each test in a
 * temporary folder of its own. Typed inputs become either a configuration or none, saving writes
 * an exact JSON text through a temporary file, and loading gives a configuration, a status message
 * or neither. The refusal tests feed the loader and the saver bad texts and bad places, and
 * compare the messages the user would see.
 */
#include "wavelark/shell/assistant/chat_settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "temp_folder.hpp"

namespace wavelark::shell {
namespace {

using test::read_text;
using test::TempFolder;
using test::write_text;

// Folds a load result into one string so that tables can compare it: "endpoint model" for a
// connection, the message for a refusal, and "none" when there is neither.
std::string outcome(const LoadedChatSettings& loaded) {
    if (loaded.config) return loaded.config->endpoint + " " + loaded.config->model;
    return loaded.status.empty() ? "none" : loaded.status;
}

TEST(ChatSettings, saved_byte_for_byte_and_read_back) {
    TempFolder temp;
    // Neither folder exists yet, so the save has to create both.
    const auto dir = temp / "deeper" / "settings";
    // The host is put in lower case, the closing slash dropped and the model trimmed, as the
    // expected file text below shows.
    auto config = chat_config_from_inputs("https://Example.COM/v1/", " m ");
    ASSERT_TRUE(config && *config);
    auto saved = save_chat_settings(dir / chat_settings_file_name, *config);
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_EQ(read_text(dir / chat_settings_file_name),
              R"({"version":1,"config":{"endpoint":"https://example.com/v1","model":"m"}})");
    EXPECT_EQ(outcome(load_chat_settings(dir)), "https://example.com/v1 m");
    // The same account whether typed with the slash or without.
    EXPECT_EQ(credential_account((*config)->endpoint),
              "audio-c2939bd1ae5fce5bb2a8fcddb4cb893a8f6987a51754d102cfd4df98");
    // The account is a digest of the normalised address. If the two spellings gave different
    // accounts, a stored key would be lost when the user retyped the address.
    EXPECT_EQ(credential_account(chat_config_from_inputs("https://example.com/v1", "m")->value().endpoint),
              credential_account((*config)->endpoint));

    // An empty address saves no connection, whatever the model says.
    auto none = chat_config_from_inputs("  ", "m");
    ASSERT_TRUE(none);
    // Success with nothing inside: the outer result holds no error, and the inner optional is
    // empty.
    EXPECT_FALSE(*none);
    ASSERT_TRUE(save_chat_settings(dir / chat_settings_file_name, *none));
    EXPECT_EQ(read_text(dir / chat_settings_file_name), R"({"version":1,"config":null})");
    EXPECT_EQ(outcome(load_chat_settings(dir)), "none");
    // No temporary file is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Two saves have gone to this folder, and the second replaced the first file.
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(chat_config_from_inputs("http://example.com", "m").error().text,
              "Internet model services require HTTPS");
}

TEST(ChatSettings, files_that_are_refused) {
    const std::string invalid = "Invalid Chat Connection settings";
    // This text is 27 bytes long, so the size rows add 8165 and 8166 spaces. Spaces after the
    // value are valid JSON, which leaves the length as the sole difference between the accepted
    // and the refused row.
    const std::string big = std::string(R"({"version":1,"config":null})");
    struct Case {
        const char* what;
        std::string text;
        std::string result;
    };
    // A version that is a whole number in range but not 1 gets its own message; one of the wrong
    // type or too large, such as 4294967296 (one past the 32-bit maximum), makes the file invalid.
    // Unknown and repeated members are refused as well.
    const Case cases[] = {
        {"only a version", R"({"version":1})", "none"},
        {"null config", R"( { "version" : 1 , "config" : null } )", "none"},
        {"positional", R"([1,["https://example.com/v1/","m"]])", "https://example.com/v1 m"},
        {"8192 bytes", big + std::string(8192 - big.size(), ' '), "none"},
        {"8193 bytes", big + std::string(8193 - big.size(), ' '), invalid},
        {"version 2", R"({"version":2})", "Unsupported Chat Connection version"},
        {"version 0", R"({"version":0,"config":null})", "Unsupported Chat Connection version"},
        {"version \"1\"", R"({"version":"1"})", invalid},
        {"version 1.5", R"({"version":1.5})", invalid},
        {"version too large", R"({"version":4294967296})", invalid},
        {"no version", R"({"config":null})", invalid},
        {"an extra member", R"({"version":1,"config":{"endpoint":"https://e.com","model":"m","api_key":"k"}})",
         invalid},
        {"an extra top member", R"({"version":1,"key":"k"})", invalid},
        {"a repeat", R"({"version":1,"version":1})", invalid},
        {"no model", R"({"version":1,"config":{"endpoint":"https://e.com"}})", invalid},
        {"trailing text", R"({"version":1} x)", invalid},
        {"public http", R"({"version":1,"config":{"endpoint":"http://example.com","model":"m"}})",
         "Internet model services require HTTPS"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, so no file from the row before can be read.
        TempFolder temp;
        write_text(temp / chat_settings_file_name, c.text);
        EXPECT_EQ(outcome(load_chat_settings(temp.path())), c.result) << c.what;
    }
}

TEST(ChatSettings, places_that_are_refused) {
    EXPECT_EQ(load_chat_settings(std::nullopt).status, "Could not locate the user settings folder");
    TempFolder temp;
    // No file: no connection and nothing to say, and the path is known.
    auto missing = load_chat_settings(temp.path());
    EXPECT_EQ(outcome(missing), "none");
    EXPECT_EQ(missing.path, temp / chat_settings_file_name);
    // A folder under the file's name is an error, unlike a missing file, which is the normal first
    // start.
    std::filesystem::create_directory(temp / chat_settings_file_name);
    EXPECT_EQ(outcome(load_chat_settings(temp.path())), "Invalid Chat Connection settings");
    TempFolder other;
    write_text(other / "real.json", R"({"version":1})");
    // The target's text alone would load as "none", so the refusal comes from the link and not
    // from the content.
    std::filesystem::create_symlink(other / "real.json", other / chat_settings_file_name);
    EXPECT_EQ(outcome(load_chat_settings(other.path())), "Invalid Chat Connection settings");
    // A bare file name has no parent folder in which the temporary file could be made.
    EXPECT_EQ(save_chat_settings(chat_settings_file_name, std::nullopt).error().text, "Invalid settings folder");
}

TEST(ChatSettings, sixteen_taken_names_give_up_and_the_counter_moves_on) {
    TempFolder temp;
    // Take the next sixteen names this process will draw, from its counter's
    // present value onwards, by saving once to learn nothing is left over.
    ASSERT_TRUE(save_chat_settings(temp / chat_settings_file_name, std::nullopt));
    // The counter is past at least one; block a wide range ahead of it.
    for (int n = 0; n < 4096; ++n)
        write_text(temp / (".assistant-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp"), "");
    // The temporary names are built from the process id and a counter. If the counter stands at 5,
    // the tries take 5 to 20, all inside the blocked range of 0 to 4095, so the save gives up and
    // does not overwrite a file it did not create.
    EXPECT_EQ(save_chat_settings(temp / chat_settings_file_name, std::nullopt).error().text,
              "Could not reserve a settings file");
}

}  // namespace
}  // namespace wavelark::shell
