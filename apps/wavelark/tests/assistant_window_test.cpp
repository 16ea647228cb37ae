/*
 * Drives the assistant window through a real ImGui context without a display: a test queues menu
 * requests, moves a pretend mouse, and reads back the widgets the assistant recorded. Background
 * work goes to a held queue, so a test decides when a job runs, fails to start or vanishes. A job
 * answers over a one-message channel that the next frame's poll reads, so the usual order is
 * click, run the held jobs, draw a frame, then check. Later tests call the job functions directly,
 * start real threads, or run the whole shell for one frame.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <pthread.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "fake_frame.hpp"
#include "temp_folder.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/net/testing/test_server.hpp"
#include "wavelark/shell/assistant/assistant_window.hpp"
#include "wavelark/shell/assistant/chat_settings.hpp"
#include "wavelark/shell/shell_app.hpp"
#include "test_environment.hpp"

namespace wavelark::shell {
namespace {

namespace qa = qel_assistant;
using net::testing::TestServer;
using net::testing::answer;

constexpr std::string_view key_text = "sk-typed-0123456789-secret";

// Wraps the text as {"choices":[{"message":{"content":"..."}}]}. The content is itself JSON passed
// as a string, so its quotes are escaped once more on the way out.
std::string reply(std::string_view content) {
    return base::write_json(base::Json{{"choices", {{{"message", {{"content", std::string(content)}}}}}}},
                            base::JsonStyle::Compact);
}

// Jobs that run only when the test says so; `fail` refuses to start them.
struct HeldJobs {
    // Each body owns what its job captured, the channel's sender included. Dropping a body unrun
    // therefore closes the channel, which the window reads as a stopped worker.
    std::vector<std::pair<std::string, std::move_only_function<void()>>> bodies;
    bool fail = false;
    void run_all() {
        // The list is emptied before anything runs, so a body that spawns another job adds to a
        // fresh list and cannot upset this loop. The new job waits for the next call. The bodies
        // that ran are destroyed on return, with their captures.
        auto taken = std::move(bodies);
        bodies.clear();
        for (auto& [name, body] : taken) body();
    }
};

bool holds(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The toolkit's copies of text fields, as bytes (wide characters narrowed).
std::string toolkit_text_copies() {
    // Reads the state ImGui keeps for the text field being edited, by way of its internal header.
    // The loops go by Capacity and not Size, because text that was cut short still lies in the
    // unused tail of a buffer.
    const ImGuiInputTextState& s = ImGui::GetCurrentContext()->InputTextState;
    std::string out;
    for (int i = 0; i < s.TextW.Capacity; ++i) out += static_cast<char>(s.TextW.Data[i]);
    out.append(s.TextA.Data ? s.TextA.Data : "", s.TextA.Data ? static_cast<std::size_t>(s.TextA.Capacity) : 0);
    // A zero byte between the buffers keeps a search from matching text that ends in one and
    // begins in the next.
    out += '\0';
    out.append(s.InitialTextA.Data ? s.InitialTextA.Data : "",
               s.InitialTextA.Data ? static_cast<std::size_t>(s.InitialTextA.Capacity) : 0);
    out += '\0';
    // The undo record holds characters that were deleted or replaced, so a key could outlive its
    // field here too.
    for (auto c : s.Stb.undostate.undo_char) out += static_cast<char>(c);
    return out;
}

struct AssistantRig : ::testing::Test {
    // Builds the least that ImGui needs to run frames: a display size, a time step, a font atlas
    // and a key map. The assistant is left out, because each test picks its settings through
    // make().
    void SetUp() override {
        net::testing::clear_proxy_environment();
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, window positions from an earlier run cannot move the window away from
        // its default place.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600.0f, 1000.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame requires. The pixels
        // themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        app = std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
        store = std::make_shared<qa::MemoryCredentialStore>();
    }
    void TearDown() override {
        // The assistant goes first, while the ImGui context still exists.
        assistant.reset();
        ImGui::DestroyContext(context);
    }

    // The closures hold shared pointers to the store and the job queue and not the fixture itself.
    // A test can therefore set held->fail or read the store after the assistant is made and still
    // reach the same objects.
    AssistantServices services() {
        AssistantServices s;
        auto memory = store;
        s.credentials = std::make_shared<qa::AssistantCredentials>(
            [memory]() -> base::Result<std::shared_ptr<qa::CredentialStore>> { return memory; });
        // Bounds a whole request at ten seconds, so a server that does not answer cannot hang the
        // test run.
        s.request_options.total = std::chrono::milliseconds(10000);
        auto h = held;
        s.spawn = [h](std::string_view name, std::move_only_function<void()> body) -> base::Result<void> {
            // A refused body is destroyed unrun when the call ends, and with it whatever it
            // captured, such as a key.
            if (h->fail) return base::fail(std::string("Resource temporarily unavailable"));
            h->bodies.emplace_back(std::string(name), std::move(body));
            return {};
        };
        return s;
    }
    // The settings file has to be written before the assistant is built, since the constructor
    // reads it. A second call destroys the previous assistant, so references from an earlier
    // make() are dead, while the folder, store and job queue carry over.
    Assistant& make(std::optional<std::string> settings = std::nullopt) {
        if (settings) test::write_text(folder / chat_settings_file_name, *settings);
        assistant.emplace(*app, folder.path(), services());
        return *assistant;
    }
    void start_server() {
        auto started = TestServer::start(TestServer::Tls::Off);
        ASSERT_TRUE(started) << started.error().text;
        server.emplace(std::move(*started));
    }
    // Needs start_server() first: the test server's address is known only once it runs, so it is
    // spliced into the settings text here.
    std::string server_settings() {
        return R"({"version":1,"config":{"endpoint":")" + server->url("/v1") + R"(","model":"m"}})";
    }

    // The poll comes before the drawing, so a queued menu request or a finished job already shows
    // in this frame's widgets.
    void frame() {
        ImGui::NewFrame();
        assistant->poll(*app, host);
        assistant->show(*app, host);
        ImGui::Render();
    }
    // The first frame takes the request and draws the window; the second draws it again once ImGui
    // has settled the layout and the chosen tab, which can lag a frame behind.
    void open(std::string_view request) {
        app->control.host_queue.emplace_back(request);
        frame();
        frame();
    }
    // Finds the first recorded widget with this label, or null. The pointer leads into the
    // assistant's own list, so copy the entry if it must outlive another frame.
    const AssistantWidget* widget(std::string_view label) const {
        for (const auto& w : assistant->widgets)
            if (w.label == label) return &w;
        return nullptr;
    }
    // False for a widget that is missing as well as for one that is greyed out. A test that must
    // tell them apart also asks widget().
    bool enabled(std::string_view label) const {
        const AssistantWidget* w = widget(label);
        return w && w->enabled;
    }
    // ImGui's buttons act when the mouse is released over the item that was pressed, so hovering,
    // pressing and releasing each need a frame of their own.
    void click_at(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        // The action ran after the window was drawn: once more to show it.
        frame();
    }
    void click(std::string_view label) {
        const AssistantWidget* w = widget(label);
        ASSERT_TRUE(w) << label;
        // The centre is computed before click_at draws its frames, so the pointer is not used
        // after the list may have changed.
        click_at(w->x + w->w / 2, w->y + w->h / 2);
    }
    void type(std::string_view label, std::string_view text) {
        click(label);
        // The characters wait in ImGui's input queue until the next frame hands them to the
        // focused field, hence the click before and the frame after. The string copy supplies the
        // terminating zero that a string_view need not have.
        ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
        frame();
    }
    void ask_local(std::string_view text) {
        assistant->question = std::string(text);
        // The button is disabled while the question is blank, so one frame must see the new text
        // before the click.
        frame();
        click("Local guide");
    }

    ImGuiContext* context = nullptr;
    test::TempFolder folder;
    std::unique_ptr<desktop_ui::UiApp> app;
    std::shared_ptr<qa::MemoryCredentialStore> store;
    // Shared with the spawn function of each assistant that make() builds, so jobs left over from
    // one stay here when the next is made.
    std::shared_ptr<HeldJobs> held = std::make_shared<HeldJobs>();
    std::optional<TestServer> server;
    std::optional<Assistant> assistant;
    test::FakeFrame host;
};

using AssistantWindow = AssistantRig;
using AssistantJobs = AssistantRig;

// The hint was English and Thai side by side in either interface.
TEST(AssistantQueryHint, in_the_interface_language_only) {
    desktop_ui::set_thread_language(desktop_ui::Language::English);
    EXPECT_EQ(assistant_query_hint(), "How do I\u2026");
    desktop_ui::set_thread_language(desktop_ui::Language::Thai);
    const std::string thai = assistant_query_hint();
    // The override belongs to the thread and would reach later tests, so it is cleared before the
    // comparison.
    desktop_ui::set_thread_language(std::nullopt);
    EXPECT_EQ(thai, "\u0E15\u0E49\u0E2D\u0E07\u0E01\u0E32\u0E23\u0E17\u0E33\u0E2D\u0E30\u0E44\u0E23\u2026");
}

TEST_F(AssistantWindow, new_registers_the_entries_and_reads_the_connection) {
    Assistant& a = make(R"({"version":1,"config":{"endpoint":"https://ai.example/v1","model":"gpt"}})");
    ASSERT_EQ(app->control.host_commands.size(), 2u);
    EXPECT_EQ(app->control.host_commands[0], (desktop_ui::HostMenuEntry{"help.aiAssistant", "AI Assistant…"}));
    EXPECT_EQ(app->control.host_commands[1],
              (desktop_ui::HostMenuEntry{"help.aiAssistantConnection", "Chat Connection…"}));
    EXPECT_FALSE(a.open);
    EXPECT_EQ(a.tab, AssistantTab::chat);
    EXPECT_EQ(a.endpoint_input, "https://ai.example/v1");
    EXPECT_EQ(a.model_input, "gpt");
    EXPECT_TRUE(a.api_key_input.empty());
    // The field hands ImGui its capacity plus one byte for the terminating zero, and that sum must
    // equal the declared size.
    EXPECT_EQ(a.api_key_input.capacity() + 1, api_key_field_bytes);
    EXPECT_EQ(a.status, "");
    EXPECT_EQ(a.store_name, "memory");
}

TEST_F(AssistantWindow, menu_requests_open_the_tab_and_the_later_decides) {
    Assistant& a = make();
    open("help.aiAssistant");
    EXPECT_TRUE(a.open);
    EXPECT_EQ(a.tab, AssistantTab::chat);
    ASSERT_TRUE(widget("AI Assistant"));
    // The window's default place on a 1600 x 1000 screen.
    EXPECT_EQ(widget("AI Assistant")->x, 1120.0f);
    // The right edge is 1120 + 460 = 1580, which leaves a margin of 20 on a screen 1600 wide.
    EXPECT_EQ(widget("AI Assistant")->y, 74.0f);
    EXPECT_EQ(widget("AI Assistant")->w, 460.0f);
    EXPECT_EQ(widget("AI Assistant")->h, 560.0f);
    open("help.aiAssistantConnection");
    EXPECT_EQ(a.tab, AssistantTab::connection);
    EXPECT_TRUE(widget("Save chat settings"));
    // Both requests arrive in one frame. They are taken in order, so the last one picks the tab,
    // and none stays queued.
    app->control.host_queue = {"help.aiAssistantConnection", "help.aiAssistant"};
    frame();
    EXPECT_EQ(a.tab, AssistantTab::chat);
    EXPECT_TRUE(app->control.host_queue.empty());
}

TEST_F(AssistantWindow, the_chat_buttons_follow_the_question_the_connection_and_the_job) {
    struct Case {
        const char* question;
        bool connected;
        bool job;
        // The local guide needs only a question that is not blank. Asking the model also needs a
        // connection and no running job, so just the third row enables both.
        bool local, ask;
    };
    const Case cases[] = {
        {"How do I record?", false, false, true, false},  // no connection
        {"   \t ", true, false, false, false},             // blank question
        {"How do I record?", true, false, true, true},
        {"How do I record?", true, true, true, false},     // a job runs
    };
    for (const Case& c : cases) {
        Assistant& a = make();
        // This channel keeps its sender alive for the whole round. Without it the poll would find
        // the channel closed and end the job before the buttons are drawn.
        AssistantChannel running = make_assistant_channel();
        if (c.connected) a.config = qa::Config{"https://ai.example/v1", "m"};
        if (c.job) a.job = AssistantJob{running.receiver, std::nullopt, std::make_shared<std::atomic<bool>>(false)};
        open("help.aiAssistant");
        a.question = c.question;
        frame();
        EXPECT_EQ(enabled("Local guide"), c.local) << c.question;
        EXPECT_EQ(enabled("Ask configured AI"), c.ask) << c.question;
        EXPECT_TRUE(enabled("Clear chat"));
        EXPECT_TRUE(enabled("Question"));
        a.job.reset();
    }
}

TEST_F(AssistantWindow, local_guide_runs_during_a_save_and_nine_answers_leave_eight) {
    Assistant& a = make();
    open("help.aiAssistantConnection");
    click("Save chat settings");
    // The save sits unrun in the held queue, so the window stays busy until run_all() below.
    ASSERT_TRUE(a.busy());
    EXPECT_FALSE(widget("Cancel request"));  // a save is no request
    EXPECT_FALSE(enabled("Save chat settings"));
    EXPECT_FALSE(enabled("API base URL"));
    EXPECT_FALSE(enabled("Clear stored API key"));
    EXPECT_FALSE(host.repaints.empty());
    // While a job runs the window asks to be drawn again within 0.05, so an answer is picked up
    // without any mouse or key input.
    EXPECT_LE(host.repaints.back(), 0.05);
    click("Chat");
    for (int i = 1; i <= 9; ++i) ask_local("How do I record? " + std::to_string(i));
    // The history keeps the latest eight. The ninth answer pushes out the first, so the questions
    // run from 2 to 9.
    ASSERT_EQ(a.history.size(), 8u);
    EXPECT_EQ(a.history.front().question, "How do I record? 2");
    EXPECT_EQ(a.history.back().question, "How do I record? 9");
    ASSERT_TRUE(a.history.back().outcome);
    EXPECT_FALSE(a.history.back().outcome->from_model);
    EXPECT_TRUE(a.question.empty());
    // Nine local answers later the save is still the current job: the local guide neither waits
    // for the job slot nor takes it.
    EXPECT_TRUE(a.busy());
    held->run_all();
    frame();
    EXPECT_FALSE(a.busy());
    EXPECT_EQ(a.status, "Chat settings saved; no request was sent.");
}

TEST_F(AssistantWindow, an_empty_address_saves_no_connection) {
    Assistant& a = make(R"({"version":1,"config":{"endpoint":"https://ai.example/v1","model":"gpt"}})");
    ASSERT_TRUE(a.config);
    open("help.aiAssistantConnection");
    // An address made of spaces counts as empty, which means no connection and is not an error.
    a.endpoint_input = "  ";
    frame();
    click("Save chat settings");
    ASSERT_EQ(held->bodies.size(), 1u);
    EXPECT_EQ(held->bodies[0].first, "tovrin-audio-chat-settings");
    held->run_all();
    frame();
    EXPECT_FALSE(a.config);
    EXPECT_EQ(a.status, "Chat settings saved; no request was sent.");
    EXPECT_EQ(test::read_text(folder / chat_settings_file_name), R"({"version":1,"config":null})");
    click("Chat");
    // The question is filled in, so the missing connection is the one thing left that can disable
    // the button.
    a.question = "How do I record?";
    frame();
    EXPECT_FALSE(enabled("Ask configured AI"));
}

TEST_F(AssistantWindow, store_api_key_checks_the_address_first) {
    struct Case {
        const char* endpoint;
        bool starts;
    };
    for (const Case c : {Case{"ftp://ai.example", false}, Case{"https://ai.example/v1", true}}) {
        Assistant& a = make();
        open("help.aiAssistantConnection");
        a.endpoint_input = c.endpoint;
        a.model_input = "m";
        a.api_key_input.assign(key_text);
        frame();
        ASSERT_TRUE(enabled("Store API key"));
        click("Store API key");
        EXPECT_EQ(a.busy(), c.starts) << c.endpoint;
        // A refused address starts no job. The typed key stays in its field so the user can
        // correct the address and try again, and the status says why.
        if (!c.starts) {
            EXPECT_EQ(a.api_key_input.view(), key_text);
            EXPECT_FALSE(a.status.empty());
            continue;
        }
        // Once the job starts it holds the key, and the field is emptied at once without waiting
        // for the outcome.
        EXPECT_TRUE(a.api_key_input.empty());
        EXPECT_FALSE(enabled("Store API key"));
        // Made after the field was cleared, so the releases it counts are those of the job's own
        // copy. A dirty release is one whose bytes were not zeroed.
        base::SecretReleaseWatch watch;
        ASSERT_EQ(held->bodies.size(), 1u);
        EXPECT_EQ(held->bodies[0].first, "tovrin-assistant-credential");
        held->run_all();
        EXPECT_GE(watch.released(), 1u);
        EXPECT_EQ(watch.dirty(), 0u);
        frame();
        EXPECT_EQ(a.status, "API key updated in memory");
        auto stored = store->get(qa::assistant_credential_service, credential_account("https://ai.example/v1"));
        // Two layers: the read itself succeeded, and it found a key under the account derived from
        // the address.
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ((*stored)->view(), key_text);
    }
}

TEST_F(AssistantWindow, clear_chat_cancels_a_request_and_its_reply_is_dropped) {
    start_server();
    server->route("/v1/chat/completions", answer(reply(R"({"command_ids":["transport.record"]})")));
    Assistant& a = make(server_settings());
    open("help.aiAssistant");
    // Puts one answer into the history first, so that clearing has something to remove.
    ask_local("How do I record?");
    a.question = "How do I record?";
    frame();
    click("Ask configured AI");
    ASSERT_TRUE(a.busy());
    EXPECT_TRUE(a.question.empty());
    EXPECT_TRUE(widget("Cancel request"));
    EXPECT_EQ(a.status, "AI guidance is restricted to this task's related commands.");
    click("Clear chat");
    EXPECT_TRUE(a.history.empty());
    // Clearing only raises the flag. The job stays in place until its worker answers, so the
    // window remains busy for now.
    EXPECT_TRUE(a.job->cancel->load());
    held->run_all();
    frame();
    EXPECT_FALSE(a.busy());
    // The cancelled job still sends its message, but it ends as a status line and adds no entry to
    // the cleared chat.
    EXPECT_TRUE(a.history.empty());
    EXPECT_EQ(a.status, "Assistant request cancelled. Local guide remains available.");
}

TEST_F(AssistantWindow, clear_chat_during_a_save_lets_the_save_finish) {
    Assistant& a = make();
    open("help.aiAssistantConnection");
    click("Save chat settings");
    click("Chat");
    click("Clear chat");
    // The cancel flag is raised for a model request only; a save that was cut off could leave the
    // user's settings unwritten.
    EXPECT_FALSE(a.job->cancel->load());
    held->run_all();
    frame();
    EXPECT_EQ(a.status, "Chat settings saved; no request was sent.");
}

TEST_F(AssistantWindow, a_silent_worker_leaves_a_stopped_entry) {
    struct Case {
        const char* tab;
        const char* button;
        const char* question;  // the entry's
    };
    const Case cases[] = {{"help.aiAssistantConnection", "Save chat settings", ""},
                          {"help.aiAssistant", "Ask configured AI", "What records?"}};
    for (const Case& c : cases) {
        Assistant& a = make();
        a.config = qa::Config{"https://ai.example/v1", "m"};
        open(c.tab);
        // Filled in for both rows on purpose: the entry for the failed save must still have an
        // empty question, so it cannot have been taken from this field.
        a.question = "What records?";
        frame();
        click(c.button);
        ASSERT_TRUE(a.busy()) << c.button;
        // Destroying the bodies destroys their senders, and the next poll finds the channel closed
        // with no message in it.
        held->bodies.clear();  // the worker ends without a word
        frame();
        EXPECT_FALSE(a.busy());
        ASSERT_EQ(a.history.size(), 1u) << c.button;
        EXPECT_EQ(a.history[0].question, c.question);
        ASSERT_FALSE(a.history[0].outcome);
        EXPECT_EQ(a.history[0].outcome.error().text, "Assistant worker stopped");
    }
}

TEST_F(AssistantWindow, threads_that_cannot_start_say_so_and_keep_the_inputs) {
    // The spawn function reads this flag at each call, so every start in this test is refused.
    held->fail = true;
    Assistant& a = make();
    a.config = qa::Config{"https://ai.example/v1", "m"};
    open("help.aiAssistant");
    a.question = "How do I record?";
    frame();
    click("Ask configured AI");
    EXPECT_EQ(a.status, "Cannot start assistant: Resource temporarily unavailable");
    // The question is cleared only once a job has started, so a refusal leaves it ready for
    // another try.
    EXPECT_EQ(a.question, "How do I record?");
    open("help.aiAssistantConnection");
    a.endpoint_input = "https://ai.example/v1";
    a.model_input = "m";
    frame();
    click("Save chat settings");
    EXPECT_EQ(a.status, "Resource temporarily unavailable");
    a.api_key_input.assign(key_text);
    frame();
    base::SecretReleaseWatch watch;
    click("Store API key");
    EXPECT_EQ(a.status, "Cannot start credential update: Resource temporarily unavailable");
    EXPECT_FALSE(a.busy());
    // The refused job had already been given a copy of the key. It is destroyed with the body and
    // must be wiped then, though it never ran.
    EXPECT_GE(watch.released(), 1u);
    EXPECT_EQ(watch.dirty(), 0u);
}

TEST_F(AssistantWindow, ask_sends_the_stored_key_and_the_narrowed_catalogue) {
    start_server();
    server->route("/v1/chat/completions", answer(reply(R"({"command_ids":["transport.record"]})")));
    Assistant& a = make(server_settings());
    // The account name is derived from the address, so the key has to be stored under this
    // server's address for the job to find it.
    ASSERT_TRUE(store->set(qa::assistant_credential_service, credential_account(server->url("/v1")), key_text));
    open("help.aiAssistant");
    a.question = "  How do I record?  ";
    frame();
    click("Ask configured AI");
    ASSERT_EQ(held->bodies.size(), 1u);
    EXPECT_EQ(held->bodies[0].first, "tovrin-assistant");
    {
        // The inner scope limits the count to what is released while the job runs.
        base::SecretReleaseWatch watch;
        held->run_all();
        EXPECT_GE(watch.released(), 2u);  // the read copy and the header line
        EXPECT_EQ(watch.dirty(), 0u);
    }
    frame();
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer " + std::string(key_text));
    EXPECT_TRUE(holds(seen[0].body, "transport.record"));
    EXPECT_FALSE(holds(seen[0].body, "session.save_as"));  // narrowed
    ASSERT_EQ(a.history.size(), 1u);
    // The spaces around the question are trimmed before it is sent and recorded.
    EXPECT_EQ(a.history[0].question, "How do I record?");
    ASSERT_TRUE(a.history[0].outcome) << a.history[0].outcome.error().text;
    EXPECT_TRUE(a.history[0].outcome->from_model);
    ASSERT_EQ(a.history[0].outcome->entries.size(), 1u);
    EXPECT_EQ(a.history[0].outcome->entries[0].id, "transport.record");
    const auto report = assistant_inspect(a);
    EXPECT_EQ(report["history"][0]["ids"], nlohmann::json::array({"transport.record"}));
    EXPECT_EQ(report["history"][0]["from_model"], true);
    EXPECT_EQ(report["history"][0]["error"], nullptr);
    // The report is meant for reading from outside, so the key must not appear anywhere in it.
    EXPECT_FALSE(holds(report.dump(), key_text));
}

TEST_F(AssistantWindow, the_typed_key_leaves_no_copy_after_closing) {
    Assistant& a = make();
    open("help.aiAssistantConnection");
    // The key goes in through the keyboard path, because writing the field directly would leave no
    // copies in ImGui to look for.
    type("API key", key_text);
    ASSERT_EQ(a.api_key_input.view(), key_text);
    // Shows that the search does find a copy while the field is active; without this the checks
    // for absence below would prove nothing. Those look for a shorter piece, so a partly
    // overwritten key is caught too.
    ASSERT_TRUE(holds(toolkit_text_copies(), "sk-typed-01234"));
    // Away to the address field: the toolkit's copies of the key go.
    type("API base URL", "https://ai.example/v1");
    EXPECT_FALSE(holds(toolkit_text_copies(), "sk-typed"));
    EXPECT_EQ(a.api_key_input.view(), key_text);
    // Back into the key, then the window's close button.
    click("API key");
    ASSERT_TRUE(holds(toolkit_text_copies(), "sk-typed-01234"));
    // A copy and not a pointer, since click_at draws frames.
    const AssistantWidget win = *widget("AI Assistant");
    const float font = ImGui::GetFontSize();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Aims at the centre of the title bar's close button: in from the right edge by the frame
    // padding and half the font size, and down from the top by the same amounts.
    click_at(win.x + win.w - pad.x - font * 0.5f, win.y + pad.y + font * 0.5f);
    ASSERT_FALSE(a.open);
    EXPECT_FALSE(holds(toolkit_text_copies(), "sk-typed"));
    EXPECT_TRUE(a.api_key_input.empty());
    const char* storage = a.api_key_input.edit_data();
    // Looks at the whole storage and the terminator's byte, because an empty field could still
    // hold the old key after its first zero.
    EXPECT_TRUE(std::all_of(storage, storage + a.api_key_input.capacity() + 1, [](char c) { return c == 0; }));
    open("help.aiAssistantConnection");
    EXPECT_TRUE(a.api_key_input.empty());
    EXPECT_EQ(a.endpoint_input, "https://ai.example/v1");
}

TEST_F(AssistantJobs, no_stored_key_sends_no_authorization_and_a_read_failure_sends_nothing) {
    start_server();
    server->route("/v1/chat/completions", answer(reply(R"({"command_ids":[]})")));
    auto credentials = services().credentials;
    // A catalogue of one command is enough, since this test looks at the key and the request and
    // not at the choice of commands.
    const qa::GuideCatalog catalog{1, "Tovrin Audio", "0.6.13", {{"transport.record", "Record", {"Transport"}, {}, true}}};
    struct Case {
        bool failing;
        std::size_t requests;
        const char* error;
    };
    for (const Case c : {Case{false, 1, nullptr}, Case{true, 0, "Assistant credential store unavailable"}}) {
        store->fail_all(c.failing);
        // The server's list grows over both rounds, so each round compares against the count
        // before it.
        const std::size_t before = server->requests().size();
        AssistantChannel channel = make_assistant_channel();
        // Runs the job on this thread, so its message is already in the channel when the call
        // returns and one try_take suffices.
        command_guide_job(credentials, {server->url("/v1"), "m"}, catalog, "How do I record?",
                          std::make_shared<std::atomic<bool>>(false), {}, std::move(channel.sender));
        std::optional<AssistantMessage> message;
        ASSERT_EQ(channel.receiver.try_take(message), AssistantReceiver::State::message);
        const auto& result = std::get<assistant_message::Reply>(*message).result;
        const auto seen = server->requests();
        EXPECT_EQ(seen.size() - before, c.requests);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, c.error);
        } else {
            ASSERT_TRUE(result) << result.error().text;
            // With no stored key the header is left out altogether and not sent empty.
            EXPECT_EQ(seen.back().header("authorization"), std::nullopt);
        }
    }
}

TEST_F(AssistantJobs, a_channel_without_its_message_reads_as_closed) {
    std::optional<AssistantMessage> message;
    {
        AssistantChannel channel = make_assistant_channel();
        // Waiting means that the sender still lives but has sent nothing; once it is destroyed the
        // same call reports closed.
        EXPECT_EQ(channel.receiver.try_take(message), AssistantReceiver::State::waiting);
        { AssistantSender gone = std::move(channel.sender); }
        EXPECT_EQ(channel.receiver.try_take(message), AssistantReceiver::State::closed);
    }
    // A send after the window let go is lost quietly.
    AssistantSender orphan = [] { return make_assistant_channel().sender; }();
    // The receiver died with the channel inside the lambda. A worker can outlast its window, so
    // this send must neither throw nor block.
    orphan.send(assistant_message::CredentialUpdated{{}});
}

TEST_F(AssistantJobs, threads_carry_their_whole_name_and_the_system_keeps_fifteen_bytes) {
    std::promise<std::pair<std::string, std::string>> names;
    auto got = names.get_future();
    ASSERT_TRUE(spawn_named_thread("tovrin-assistant-credential", [&names] {
        // Larger than the 16 bytes Linux keeps for a thread name, terminator included, so any cut
        // is the system's and not this buffer's.
        char system[32] = {};
        pthread_getname_np(pthread_self(), system, sizeof system);
        names.set_value({system, std::string(base::current_thread_name())});
    }));
    const auto [system, ours] = got.get();
    // The first 15 of the name's 27 bytes. The full name comes from the program's own record for
    // the thread.
    EXPECT_EQ(system, "tovrin-assistan");
    EXPECT_EQ(ours, "tovrin-assistant-credential");
}

TEST_F(AssistantJobs, the_credential_job_wipes_its_copy_and_reports_the_outcome) {
    auto credentials = services().credentials;
    struct Case {
        bool failing;
        const char* error;
    };
    for (const Case c : {Case{false, nullptr}, Case{true, "Cannot save assistant API key"}}) {
        store->fail_all(c.failing);
        AssistantChannel channel = make_assistant_channel();
        base::SecretReleaseWatch watch;
        // The key buffer is made inside the call, after the watch, so its release is counted
        // whether the store accepts the key or refuses it.
        credential_update_job(credentials, "audio-0123", base::SecretBuffer(key_text), std::move(channel.sender));
        EXPECT_GE(watch.released(), 1u);
        EXPECT_EQ(watch.dirty(), 0u);
        std::optional<AssistantMessage> message;
        ASSERT_EQ(channel.receiver.try_take(message), AssistantReceiver::State::message);
        const auto& result = std::get<assistant_message::CredentialUpdated>(*message).result;
        // Success is mapped to an empty string, so one comparison serves both rows.
        EXPECT_EQ(result ? std::string() : result.error().text, c.error ? c.error : "");
    }
}

// A store whose writes throw, as a failure that unwinds the job would.
class ThrowingStore final : public qa::CredentialStore {
public:
    std::string_view display_name() const override { return "throwing"; }
    base::Result<std::optional<base::SecretBuffer>> get(std::string_view, std::string_view) override {
        return std::optional<base::SecretBuffer>();
    }
    // The credential job's write ends up here, and the exception unwinds the job while it still
    // holds the key and the sender.
    base::Result<void> set(std::string_view, std::string_view, std::string_view) override {
        throw std::runtime_error("store broke");
    }
    base::Result<bool> remove(std::string_view, std::string_view) override { throw std::runtime_error("store broke"); }
};

TEST(AssistantJobsUnwinding, a_throwing_job_wipes_its_key_and_reads_as_a_stopped_worker) {
    auto credentials = std::make_shared<qa::AssistantCredentials>(
        []() -> base::Result<std::shared_ptr<qa::CredentialStore>> { return std::make_shared<ThrowingStore>(); });
    base::SecretReleaseWatch watch;
    AssistantChannel channel = make_assistant_channel();
    ASSERT_TRUE(spawn_named_thread("tovrin-assistant-credential",
                                   [credentials, sender = std::move(channel.sender)]() mutable {
                                       // An exception that leaves a std::thread's function ends
                                       // the process, so it has to be caught before that point.
                                       // The sender is destroyed on the way without having sent.
                                       credential_update_job(credentials, "audio-0123",
                                                             base::SecretBuffer(key_text), std::move(sender));
                                   }));
    std::optional<AssistantMessage> message;
    AssistantReceiver::State state = AssistantReceiver::State::waiting;
    // The worker is a real thread, so this spins until the channel leaves the waiting state.
    while ((state = channel.receiver.try_take(message)) == AssistantReceiver::State::waiting)
        std::this_thread::yield();
    EXPECT_EQ(state, AssistantReceiver::State::closed);
    // Read as soon as the channel closes, so the job must release its key before its sender.
    EXPECT_GE(watch.released(), 1u);
    EXPECT_EQ(watch.dirty(), 0u);
}

// The shell's side: the second poll takes a request that the interface
// pass queued, and the update window's first blocker reads the window, a
// job and the pending ids.
TEST(AssistantShell, a_request_from_the_interface_pass_opens_the_window_in_the_same_frame) {
    test::TempFolder config;
    auto ui = std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
    ShellApp app(std::move(ui), nullptr,
                 test::env_of({{"WAVELARK_NO_PREFS", ""}, {"WAVELARK_CONFIG_DIR", config.path().string()}}));
    test::FakeFrame frame;
    EXPECT_EQ(install_blocker(app.update(), app.ui()), std::nullopt);
    auto channel = std::make_shared<desktop_ui::ControlChannel>();
    app.ui().control.requests = channel;
    auto reply = std::make_shared<desktop_ui::ReplySlot>();
    // The path uses the labels shown in the menu, not the command id. The interface pass turns it
    // into the queued id.
    channel->send({"ui.menu.invoke", nlohmann::json{{"path", "Help > Chat Connection…"}}, reply});
    app.frame_logic(frame);
    // A wait of zero: the answer must already be there after the single frame.
    const auto answered = reply->wait_for(std::chrono::milliseconds(0));
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["ok"], true) << answered->dump();
    EXPECT_TRUE(app.assistant().open);
    EXPECT_EQ(app.assistant().tab, AssistantTab::connection);
    EXPECT_TRUE(app.ui().control.host_queue.empty());
    EXPECT_EQ(app.assistant().settings_path, config / "assistant-connection.json");
    EXPECT_EQ(install_blocker(app.update(), app.ui()), "Close AI Assistant before installing");
    const nlohmann::json report = app.ui().control.shell_report();
    EXPECT_EQ(report["assistant"]["open"], true);
    EXPECT_EQ(report["assistant"]["tab"], "Chat Connection");

    // The causes are tested one at a time: each is removed before the next is set, so no other can
    // account for the blocker.
    app.assistant().open = false;
    EXPECT_EQ(install_blocker(app.update(), app.ui()), std::nullopt);
    // Holds the sender for the rest of the test, which leaves the job with an open channel.
    AssistantChannel running = make_assistant_channel();
    app.assistant().job = AssistantJob{running.receiver, std::nullopt, std::make_shared<std::atomic<bool>>(false)};
    EXPECT_EQ(install_blocker(app.update(), app.ui()), "Close AI Assistant before installing");
    app.assistant().job.reset();
    // Nothing polls after this line, so the id is still pending when the blocker looks.
    app.ui().control.host_queue.push_back("help.aiAssistantConnection");
    EXPECT_EQ(install_blocker(app.update(), app.ui()), "Close AI Assistant before installing");
}

}  // namespace
}  // namespace wavelark::shell
