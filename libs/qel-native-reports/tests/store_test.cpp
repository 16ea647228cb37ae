/*
 * Checks how drafts and the owner profile are kept on disk: where their folders are, the exact
 * bytes and permissions, and what is refused. Most tests open a store with store(), save through
 * it or plant a file by hand, then compare the error text and the files left behind. A common
 * thread is that a refused read or save leaves what was there untouched, and that no extra files
 * remain in the folder.
 */
#include "wavelark/qel_native_reports/store.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "store_fixture.hpp"

namespace wavelark::qel_native_reports::store_tests {
namespace {

namespace fs = std::filesystem;
using Store = qel_native_reports::ReportStore;

// The fixture carries the name of the class under test and hides it inside this namespace, so the
// tests reach the real one through the alias Store.
class ReportStore : public testing::TempDataHome {
protected:
    // Finds the folder through the environment, as set up by the base fixture. Opening creates
    // nothing, so a test that plants files must make the folder first.
    Store store() {
        const auto data = reports_data_dir();
        EXPECT_TRUE(data);
        auto s = Store::open(profile_folder(*data, "https://reports.example/"), "audio");
        EXPECT_TRUE(s);
        return *s;
    }
    // Directory order is not specified, so the names are sorted. Comparing the full list also
    // shows leftover temporary files.
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Uses lstat so that a link would be judged by itself and not by its target. The mask keeps
    // the permission bits only.
    static unsigned mode(const fs::path& p) {
        struct stat st{};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    // A token of 20 characters is the shortest one accepted: the tests below see 19 refused.
    const Owner owner_a{"owner-a", std::string(20, 'a')};
    const Owner owner_b{"owner-b", std::string(512, 'b')};
};

TEST_F(ReportStore, DataFolderAndProfileFolders) {
    EXPECT_EQ(*reports_data_dir(), root / "Tovrin" / "reports");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative folder is an error. It is neither resolved against the working directory nor
    // quietly replaced by a default.
    EXPECT_EQ(reports_data_dir().error(), "The user data folder is unavailable");
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);

    const fs::path d = "/data";
    const auto unconfigured = profile_folder(d, std::nullopt).filename().string();
    EXPECT_TRUE(unconfigured.starts_with("profile-80c00e10")) << unconfigured;
    EXPECT_TRUE(unconfigured.ends_with("0729")) << unconfigured;
    // The prefix "profile-" has 8 characters and 64 more follow, whatever the length of the base.
    EXPECT_EQ(unconfigured.size(), 8u + 64u);
    EXPECT_EQ(profile_folder(d, " \t "), d / unconfigured);
    const auto a = profile_folder(d, "https://r.example/a");
    // Outer white space and trailing slashes are removed before the name is derived, so spellings
    // of one server share a profile. The path still counts: without /a the folder is another one.
    EXPECT_EQ(profile_folder(d, "  https://r.example/a///\n"), a);
    EXPECT_EQ(profile_folder(d, "https://r.example/a/"), a);
    EXPECT_NE(profile_folder(d, "https://r.example"), a);
    // Slashes alone trim down to nothing, yet they do not count as unconfigured: this name differs
    // from the one above.
    EXPECT_EQ(profile_folder(d, "///").filename(),
              "profile-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ReportStore, ApplicationKeys) {
    EXPECT_TRUE(Store::open("/x", "audio"));
    // Keys are matched with their case, so the display name "Audio" is not a key.
    EXPECT_EQ(Store::open("/x", "Audio").error(), "Unknown report application");
    EXPECT_EQ(Store::open("/x", "").error(), "Unknown report application");
    EXPECT_EQ(application_display_name("audio"), "Audio");
    EXPECT_FALSE(application_display_name("zither"));
    EXPECT_FALSE(fs::exists(root / "Tovrin"));  // opening touches nothing
}

TEST_F(ReportStore, NewDraftIsSavedByteExactAndPrivate) {
    const Store s = store();
    // With no file on disk each load makes a new draft, so two loads give two keys.
    const auto first = s.load_draft();
    const auto second = s.load_draft();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->key, second->key);
    // The key has three hexadecimal parts without leading zeros. Only the last may be 0.
    EXPECT_TRUE(std::regex_match(first->key, std::regex("native-[1-9a-f][0-9a-f]*-[1-9a-f][0-9a-f]*-(0|[1-9a-f][0-9a-f]*)")))
        << first->key;
    ASSERT_TRUE(s.save_draft(*first));
    EXPECT_EQ(read(s.draft_path()),
              R"({"key":")" + first->key +
                  R"(","title":"","document":[{"kind":"paragraph","text":""}],"context":null,"attachments":[],)"
                  R"("report":null,"pending_create":null})");
    EXPECT_EQ(names(s.folder), std::vector<std::string>{"draft-audio.json"});  // no temporary file left
    EXPECT_EQ(mode(s.draft_path()), 0600u);
    // Walks up from the store's folder to root, which is left out because the fixture made it.
    // Each folder created on the way must be closed to other users, not just the last.
    for (fs::path p = s.folder; p != root; p = p.parent_path()) EXPECT_EQ(mode(p), 0700u) << p;
    EXPECT_EQ(*s.load_draft(), *first);
}

TEST_F(ReportStore, DraftFileRoundTripAndOptionalMembers) {
    const Store s = store();
    Draft d = Draft::new_draft();
    d.title = "ไทย\t\x01";
    // One member of the context is set and one is not, so the round trip covers both.
    d.context = Context{"x86_64", std::nullopt};
    d.attachments.push_back(Choice{"native-1-2-3", "/tmp/a b/log.txt", "log.txt", 12});
    d.pending_create = Create{"audio", "1.0", d.title, d.document, std::nullopt};
    ASSERT_TRUE(s.save_draft(d));
    EXPECT_NE(read(s.draft_path()).find(R"("title":"ไทย\t\u0001")"), std::string::npos);
    EXPECT_EQ(*s.load_draft(), d);

    fs::create_directories(s.folder);
    // A file written by hand: white space around it, an unknown member, an attachment in array
    // form, and no context, report or pending_create. It must load, and the next save drops the
    // unknown member.
    write(s.draft_path(), R"( {"x":[{"y":1}],"key":"k","title":"t","document":[],"attachments":[["c","/p","p",1]]} )");
    const auto read_back = s.load_draft();
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_FALSE(read_back->context || read_back->report || read_back->pending_create);
    ASSERT_TRUE(s.save_draft(*read_back));
    EXPECT_EQ(read(s.draft_path()).find(R"("x")"), std::string::npos);

    // The first text lacks only its attachments, the others are broken JSON. A draft that cannot
    // be read might still matter to the user, so the bytes must stay as they were and no new draft
    // may take their place.
    for (const std::string bad : {R"({"key":"k","title":"t","document":[]})", R"({"key":"k"} x)", "{bad"}) {
        write(s.draft_path(), bad);
        EXPECT_EQ(s.load_draft().error(), "The saved report draft cannot be read; it has been preserved") << bad;
        EXPECT_EQ(read(s.draft_path()), bad);
    }
}

TEST_F(ReportStore, DraftSizeLimits) {
    const Store s = store();
    fs::create_directories(s.folder);
    // One byte over the limit. The size is what gets it refused, before its content matters: the
    // error is not the one for unreadable drafts.
    write(s.draft_path(), std::string(max_draft_file_size + 1, ' '));
    EXPECT_EQ(s.load_draft().error(), "Local report file is not a supported regular file");

    Draft d = Draft::new_draft();
    // The title is empty here and each "a" adds exactly one byte, since it needs no escape.
    // Filling up by the difference makes the file hit the limit to the byte, and one more letter
    // goes over it.
    const std::size_t base = encode_draft(d)->size();
    d.title.assign(max_draft_file_size - base, 'a');
    ASSERT_TRUE(s.save_draft(d));
    EXPECT_EQ(fs::file_size(s.draft_path()), max_draft_file_size);
    d.title.push_back('a');
    EXPECT_EQ(s.save_draft(d).error(), "Local report draft is too large");
    EXPECT_EQ(fs::file_size(s.draft_path()), max_draft_file_size);
    EXPECT_EQ(names(s.folder).size(), 1u);
}

TEST_F(ReportStore, ChoiceInAFolderThatIsNoUnicodeCannotBeSaved) {
    const Store s = store();
    Draft d = Draft::new_draft();
    ASSERT_TRUE(s.save_draft(d));
    const std::string before = read(s.draft_path());
    // The byte 0xff is allowed in a Linux file name but is not valid UTF-8, so JSON text cannot
    // hold this path. The file name itself is fine, which is why choosing it works and only the
    // save fails. The draft saved earlier must survive that.
    const fs::path folder = root / "bad\xff";
    fs::create_directories(folder);
    write(folder / "log.txt", "x");
    ASSERT_TRUE(d.choose_attachment(folder / "log.txt"));
    EXPECT_EQ(s.save_draft(d).error(), "Cannot encode report draft");
    EXPECT_EQ(read(s.draft_path()), before);
}

TEST_F(ReportStore, RefusesLinksAndFoldersInPlace) {
    const Store s = store();
    // Puts a folder where the draft file belongs. It is empty, so remove() can clear it for the
    // link that follows.
    fs::create_directories(s.draft_path());
    EXPECT_EQ(s.save_draft(Draft::new_draft()).error(), "Refusing to replace a non-regular report file");
    fs::remove(s.draft_path());
    write(s.folder / "elsewhere.json", "{}");
    fs::create_symlink(s.folder / "elsewhere.json", s.draft_path());
    EXPECT_EQ(s.save_draft(Draft::new_draft()).error(), "Refusing to replace a non-regular report file");
    EXPECT_EQ(s.load_draft().error(), "Local report file is not a supported regular file");
    // The link must be neither followed nor replaced, so its target keeps its content.
    EXPECT_EQ(read(s.folder / "elsewhere.json"), "{}");

    const fs::path real = root / "real";
    fs::create_directories(real);
    const fs::path linked = root / "linked";
    fs::create_directory_symlink(real, linked);
    // Here the store's folder itself is a link. Nothing may be written through it, and the real
    // folder stays empty.
    const auto via_link = *Store::open(linked, "audio");
    EXPECT_EQ(via_link.save_draft(Draft::new_draft()).error(), "Reports folder must not be a symbolic link");
    EXPECT_EQ(via_link.save_profile(owner_a).error(), "Reports folder must not be a symbolic link");
    EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(ReportStore, ProfileFirstSavedWins) {
    const Store s = store();
    // The result has two layers: the read succeeded, and the optional inside it is empty. No
    // profile yet is not an error.
    EXPECT_FALSE(*s.load_profile());
    EXPECT_EQ(*s.save_profile(owner_a), owner_a);
    // Saving returns the owner that is on disk, not the one passed in. A caller must go on with
    // the returned value, or it would use an identity that was never kept.
    EXPECT_EQ(*s.save_profile(owner_b), owner_a);
    EXPECT_EQ(read(s.profile_path()), R"({"ownerId":"owner-a","ownerToken":"aaaaaaaaaaaaaaaaaaaa"})");
    EXPECT_EQ(mode(s.profile_path()), 0600u);
    EXPECT_EQ(names(s.folder), std::vector<std::string>{"owner.json"});
    // The check comes before the look at the disk: a valid profile is stored already, and still a
    // bad one is refused instead of being answered with owner_a.
    EXPECT_EQ(s.save_profile(Owner{"", owner_a.owner_token}).error(), "Invalid reporting profile");
    EXPECT_EQ(s.save_profile(Owner{"x", std::string(19, 'a')}).error(), "Invalid reporting profile");
}

TEST_F(ReportStore, BadProfileFilesArePreserved) {
    const Store s = store();
    fs::create_directories(s.folder);
    // In turn: a token that is too short, one with a space in it, a missing member, and a file
    // that is too big. Saving must give the same error as loading, because replacing a damaged
    // profile would lose the owner it may still hold.
    const std::string cases[][2] = {
        {R"({"ownerId":"a","ownerToken":"aaaaaaaaaaaaaaaaaaa"})", "Invalid reporting profile"},
        {R"({"ownerId":"a","ownerToken":"aaaaaaaaaa aaaaaaaaaa"})", "Invalid reporting profile"},
        {R"({"ownerId":"a"})", "The local reporting profile cannot be read; it has been preserved"},
        {std::string(8193, ' '), "Local report file is not a supported regular file"},
    };
    for (const auto& [bytes, text] : cases) {
        write(s.profile_path(), bytes);
        EXPECT_EQ(s.load_profile().error(), text);
        EXPECT_EQ(s.save_profile(owner_a).error(), text);
        EXPECT_EQ(read(s.profile_path()), bytes);
    }
    EXPECT_EQ(names(s.folder), std::vector<std::string>{"owner.json"});
}

// Only "not found" means there is none: a path that cannot be examined must
// not pass for an empty store.
TEST_F(ReportStore, UnexaminablePathsAreNoEmptyStore) {
    const Store s = store();
    fs::create_directories(s.folder);
    // The link points to itself, so following it fails with an error other than "not found". Taken
    // for an empty store, it would lead to a new draft or a second owner.
    fs::create_symlink(s.draft_path(), s.draft_path());  // a loop
    fs::create_symlink(s.profile_path(), s.profile_path());
    EXPECT_EQ(s.load_draft().error(), "Cannot inspect local report file");
    EXPECT_EQ(s.load_profile().error(), "Cannot inspect local report file");
    EXPECT_EQ(s.save_profile(owner_a).error(), "Cannot inspect local report file");

    // The store is opened first, and then a plain file is written where its folder should be.
    // Paths below a file cannot be examined, and the folder cannot be created, neither there nor
    // one level further down.
    const auto in_a_file = *Store::open(root / "plain-file", "audio");
    write(in_a_file.folder, "x");
    EXPECT_EQ(in_a_file.load_draft().error(), "Cannot inspect local report file");
    EXPECT_EQ(in_a_file.load_profile().error(), "Cannot inspect local report file");
    EXPECT_EQ(in_a_file.save_draft(Draft::new_draft()).error(), "Cannot create the local reports folder");
    EXPECT_EQ(in_a_file.save_profile(owner_a).error(), "Cannot create the local reports folder");
    const auto under_a_file = *Store::open(in_a_file.folder / "profile", "audio");
    EXPECT_EQ(under_a_file.save_draft(Draft::new_draft()).error(), "Cannot create the local reports folder");
    EXPECT_EQ(read(in_a_file.folder), "x");
}

// Either process may win. The test asks that both report the same owner, the one in the file, and
// that nothing else is left in the folder.
TEST_F(ReportStore, TwoProcessesSavingAtOnceEndWithTheFirst) {
    const Store s = store();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        // The child closes its own write end first, since read() returns only when no write end is
        // open in any process. It leaves through _exit() so that it neither runs the remaining
        // tests nor removes the shared folder in the teardown.
        if (children[i] == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);  // both start when the pipe closes
            const auto got = s.save_profile(i == 0 ? owner_a : owner_b);
            std::string out;
            if (got) write_owner(out, *got);
            // The children share no memory with the parent, so each leaves its result in a file.
            // The stream is a temporary and closes at the end of this line, which matters because
            // _exit() would not flush it.
            std::ofstream(root / ("result-" + std::to_string(i))) << out;
            ::_exit(got ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // write_owner() gives the same bytes as the profile file, so the results can be compared with
    // it directly.
    const std::string saved = read(s.profile_path());
    EXPECT_EQ(read(root / "result-0"), saved);
    EXPECT_EQ(read(root / "result-1"), saved);
    EXPECT_EQ(names(s.folder), std::vector<std::string>{"owner.json"});
}

}  // namespace
}  // namespace wavelark::qel_native_reports::store_tests
