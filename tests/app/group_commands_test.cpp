// Group and supply commands through the program's command table: each main road, the refusal
// texts passed on from the store, and which calls are followed by an export.
#include <algorithm>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "tests/app/catalogue_fixture.hpp"
#include "tests/support/pdf_builder.hpp"

namespace {

using namespace cattest;

// Fixture for group commands: on top of the catalogue fixture it adds a way to build an incoming
// materials supply from named images and to read a document's group; each test gets a fresh
// fixture, so next_source starts at zero every time.
class Groups : public Catalogue {
 public:
  // An incoming materials supply holding one imported image per name; answers the documents.
  json supply(const std::vector<std::string>& names) {
    // Each file goes under its own numbered source folder (0/a.png, 1/b.png, ...), so two calls
    // that both import "a.png" still give two distinct source files.
    std::vector<fs::path> files;
    for (const auto& name : names) files.push_back(source(std::to_string(next_source++) + "/" + name, kPngBytes));
    // The tests take group_of(docs[0]) as the group of every document of one call, e.g. a two-file
    // supply is later duplicated with two documents in the copy.
    auto docs = import("3_Материалы", files, "one_group");
    // Drains the export the import started, so the next settle() in a test counts only what the
    // command under test started.
    settle();
    return docs;
  }
  // get<std::string>() throws if group_id is missing or not a string, which ends the test with an
  // error rather than a wrong id.
  std::string group_of(const json& doc) { return doc["group_id"].get<std::string>(); }
  // Bumped once per file, not per call: supply({"a.png","b.png"}) uses folders 0 and 1, and the
  // next call starts at 2.
  int next_source = 0;
};

// Every path below the folder, relative and sorted: what a change left there.
std::vector<std::string> listing_of(const fs::path& folder) {
  // Folders are listed as well as files, so a removed or newly made folder changes the listing
  // too.
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    out.push_back(entry.path().lexically_relative(folder).string());
  // The iterator's order is not fixed, so the entries are sorted before two listings are compared.
  std::sort(out.begin(), out.end());
  return out;
}

// A separate Commands with no project, whose worker only counts runs into the fixture's
// exports_run, so the fixture's own project and worker are left untouched.
TEST_F(Groups, WithoutProjectEveryCommandRefusesAndNoneExports) {
  app::ExportWorker counting{[this](const app::ExportJob&) { ++exports_run; }};
  app::Commands fresh{[](const std::string&, const std::string&) {}, counting};
  // Five commands refuse with "DB not initialized" and the rest with "Project not initialized";
  // the table pins which text each one gives.
  const std::vector<std::tuple<std::string, json, std::string>> calls = {
      // clang-format off
      {"list_groups", {{"sectionId", "1_Схемы"}}, "DB not initialized"},
      {"create_group", {{"sectionId", "1_Схемы"}, {"name", "a"}}, "DB not initialized"},
      {"update_group", {{"group", {{"id", "g"}, {"section_id", "s"}, {"name", "n"}, {"is_incoming", false},
                                   {"doc_count", 0}, {"created_at", ""}, {"updated_at", ""}}}}, "DB not initialized"},
      {"reorder_documents_in_group", {{"groupId", "g"}, {"orderedDocumentIds", json::array()}}, "DB not initialized"},
      {"split_documents_to_supplies", {{"documentIds", {"d"}}}, "DB not initialized"},
      {"delete_group", {{"groupId", "g"}}, "Project not initialized"},
      {"duplicate_group", {{"groupId", "g"}}, "Project not initialized"},
      {"move_saved_page", {{"sourceDocumentId", "d"}, {"pageNum", 1}}, "Project not initialized"},
      {"confirm_incoming_supply", {{"groupId", "g"}}, "Project not initialized"},
      {"copy_documents_to_supply", {{"documentIds", {"d"}}, {"targetGroupId", "g"}}, "Project not initialized"},
      {"move_documents_to_supply", {{"documentIds", {"d"}}, {"groupId", "g"}}, "Project not initialized"},
      {"create_supply_from_documents", {{"documentIds", {"d"}}, {"name", "n"}}, "Project not initialized"},
      {"create_new_supply_from_documents",
       {{"documentIds", {"d"}}, {"sectionId", "s"}, {"name", "n"}, {"mode", "move"}}, "Project not initialized"},
      {"merge_incoming_material_supplies", {{"sourceGroupId", "a"}, {"targetGroupId", "b"}}, "Project not initialized"},
      // clang-format on
  };
  for (const auto& [name, args, text] : calls) {
    // Starts as a failure with its own text, so a command that never answers still fails the text
    // check below.
    app::Reply reply = common::fail("none");
    fresh.invoke(name, args.dump(), [&](app::Reply r) { reply = std::move(r); });
    EXPECT_FALSE(reply) << name;
    if (!reply) {
      EXPECT_EQ(reply.error(), text) << name;
    }
  }
  // Waits for the worker before reading the counter, so an export that was started but not yet run
  // would still be seen.
  fresh.wait_idle();
  EXPECT_EQ(exports_run.load(), 0);
}

// Argument decoding refuses before any work: a wrong type, a value outside i32 (3000000000 is
// above 2147483647) and a missing key; settle() answering 0 shows no export follows.
TEST_F(Groups, ArgumentErrors) {
  EXPECT_EQ(error("duplicate_group", json{{"groupId", 5}}),
            "invalid args `groupId` for command `duplicate_group`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(error("move_saved_page", json{{"sourceDocumentId", "d"}, {"pageNum", 3000000000LL}}),
            "invalid args `pageNum` for command `move_saved_page`: invalid value: integer `3000000000`, expected i32");
  EXPECT_EQ(error("copy_documents_to_supply", json{{"documentIds", {"a", 1}}, {"targetGroupId", "g"}}),
            "invalid args `documentIds` for command `copy_documents_to_supply`: invalid type: integer `1`, expected a "
            "string");
  EXPECT_EQ(error("create_new_supply_from_documents", json::object()),
            "invalid args `documentIds` for command `create_new_supply_from_documents`: command "
            "create_new_supply_from_documents missing required key documentIds");
  EXPECT_EQ(settle(), 0);
}

TEST_F(Groups, CreateAndListGroups) {
  // The first group of the schemes section gets the id S-000001.
  auto made = ok("create_group", json{{"sectionId", "1_Схемы"}, {"name", "Фундаменты"}});
  EXPECT_EQ(made["id"], "S-000001");
  EXPECT_EQ(made["is_incoming"], false);
  EXPECT_EQ(made["doc_count"], 0);
  EXPECT_EQ(settle(), 1);
  // Creating the same name again answers the existing group unchanged, yet the call is still
  // followed by an export.
  EXPECT_EQ(ok("create_group", json{{"sectionId", "1_Схемы"}, {"name", "Фундаменты"}}), made);
  EXPECT_EQ(settle(), 1);
  // Names are kept as given, blanks included, so " Фундаменты " and "" become two more groups.
  auto blank = ok("create_group", json{{"sectionId", "1_Схемы"}, {"name", " Фундаменты "}});
  EXPECT_EQ(blank["name"], " Фундаменты ");
  EXPECT_EQ(ok("create_group", json{{"sectionId", "1_Схемы"}, {"name", ""}})["name"], "");
  settle();

  // The holding group of the section is found by its name, incoming or not.
  import("1_Схемы", {source("a.png", kPngBytes)});
  // The holding group the import made is answered as incoming with doc_count 0, while list_groups
  // below counts its one document: four groups in all, made, blank, empty and holding.
  auto holding = ok("create_group", json{{"sectionId", "1_Схемы"}, {"name", "Неразобранные"}});
  EXPECT_EQ(holding["is_incoming"], true);
  EXPECT_EQ(holding["doc_count"], 0);

  auto listed = ok("list_groups", json{{"sectionId", "1_Схемы"}});
  ASSERT_EQ(listed.size(), 4u);
  for (const auto& g : listed) EXPECT_EQ(g["doc_count"], g["name"] == "Неразобранные" ? 1 : 0) << g["name"];
  // An unknown section answers an empty list rather than an error.
  EXPECT_EQ(ok("list_groups", json{{"sectionId", "нет"}}), json::array());
  // After draining, a second listing is followed by no export: listing is a read.
  settle();
  EXPECT_EQ(ok("list_groups", json{{"sectionId", "1_Схемы"}}).size(), 4u);
  EXPECT_EQ(settle(), 0);

  // An unknown section fails on the foreign key, and settle() answering 1 shows this failed insert
  // is still followed by an export.
  EXPECT_EQ(error("create_group", json{{"sectionId", "нет"}, {"name", "x"}}), "FOREIGN KEY constraint failed");
  EXPECT_EQ(settle(), 1);
  // A lookup that fails starts no export.
  exec("ALTER TABLE groups RENAME TO groups_gone");
  EXPECT_EQ(error("create_group", json{{"sectionId", "1_Схемы"}, {"name", "x"}}).rfind("no such table", 0), 0u);
  EXPECT_EQ(settle(), 0);
}

// update_group writes name, is_incoming, folder_path, supplier and volume, keeps the stored
// section_id instead of "ignored", and ignores doc_count and the dates.
TEST_F(Groups, UpdateGroupWritesFieldsAndMovesNoFile) {
  auto docs = supply({"a.png"});
  const std::string gid = group_of(docs[0]);
  // clang-format off
  json group = {{"id", gid}, {"section_id", "ignored"}, {"name", "Арматура"}, {"is_incoming", false},
                {"folder_path", "3_Материалы/M009"}, {"supplier", "ООО Сталь"}, {"volume", 12.5}, {"unit", "т"},
                {"doc_count", 99}, {"created_at", "x"}, {"updated_at", "y"}};
  // clang-format on
  EXPECT_EQ(ok("update_group", json{{"group", group}}), nullptr);
  EXPECT_EQ(scalar("SELECT name || '|' || is_incoming || '|' || folder_path || '|' || supplier || '|' || volume || "
                   "'|' || section_id FROM groups WHERE id = '" +
                   gid + "'"),
            "Арматура|0|3_Материалы/M009|ООО Сталь|12.5|3_Материалы");
  // Changing folder_path only rewrites the row: the page file stays in the inbox and no M009
  // folder is made.
  EXPECT_TRUE(fs::exists(root / "3_Материалы/_Входящие/DOC-000001_page_01.png"));
  EXPECT_FALSE(fs::exists(root / "3_Материалы/M009"));
  EXPECT_EQ(settle(), 1);
  // An unknown id is not refused, and the call is still followed by an export.
  group["id"] = "M-404";
  EXPECT_EQ(ok("update_group", json{{"group", group}}), nullptr);
  EXPECT_EQ(settle(), 1);
  // A trigger that aborts every update of groups makes the command answer the trigger's own
  // message, still with one export after it.
  exec("CREATE TRIGGER boom BEFORE UPDATE ON groups BEGIN SELECT RAISE(ABORT, 'boom'); END");
  group["id"] = gid;
  EXPECT_EQ(error("update_group", json{{"group", group}}), "boom");
  EXPECT_EQ(settle(), 1);
  // Without name the group no longer decodes, so this is an argument error and starts no export.
  group.erase("name");
  EXPECT_EQ(error("update_group", json{{"group", group}}),
            "invalid args `group` for command `update_group`: missing field `name`");
  EXPECT_EQ(settle(), 0);
}

TEST_F(Groups, DeleteGroupRemovesItsDocumentsAndFiles) {
  testpdf::Builder b;
  testpdf::colour_pages(b, 3);
  auto docs = import("3_Материалы", {source("a.png", kPngBytes), source("b.pdf", b.build().bytes)}, "one_group");
  // Confirming moves the supply's files into its M001 folder, which the deletion below has to
  // empty.
  ok("confirm_incoming_supply", json{{"groupId", group_of(docs[0])}});
  ASSERT_TRUE(fs::exists(root / "3_Материалы/M001/b.pdf"));
  // Two documents of the group naming one file: the file goes with the last of them.
  add_document(*this, "DOC-000070", group_of(docs[0]), {{"3_Материалы/M001/a.png"}});
  settle();
  EXPECT_EQ(ok("delete_group", json{{"groupId", group_of(docs[0])}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "3_Материалы/M001"));  // emptied, so removed
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups"), "0");
  EXPECT_EQ(settle(), 1);
  // Deleting an unknown group succeeds and is still followed by an export.
  EXPECT_EQ(ok("delete_group", json{{"groupId", "M-404"}}), nullptr);
  EXPECT_EQ(settle(), 1);
}

TEST_F(Groups, DeleteGroupKeepsAFileAPageOfAnotherDocumentStillNames) {
  auto docs = supply({"a.png", "b.png"});
  const std::string gid = group_of(docs[0]);
  auto other = ok("create_group", json{{"sectionId", "3_Материалы"}, {"name", "Другая"}});
  // A page moved from one supply into another incoming group keeps its file in the inbox.
  exec("UPDATE groups SET is_incoming = 1, folder_path = '3_Материалы/_Входящие' WHERE id = '" +
       other["id"].get<std::string>() + "'");
  // With only a target group, page 1 of DOC-000001 becomes a new verified document in that group.
  auto moved =
      ok("move_saved_page", json{{"sourceDocumentId", "DOC-000001"}, {"pageNum", 1}, {"targetGroupId", other["id"]}});
  EXPECT_EQ(moved["status"], "verified");
  EXPECT_EQ(moved["group_id"], other["id"]);
  const std::string shared =
      scalar("SELECT stored_path FROM document_pages WHERE document_id = '" + moved["id"].get<std::string>() + "'");
  // Arrange the shared state the fault needs: the source still names the same file.
  add_document(*this, "DOC-000050", gid, {{shared}});
  settle();
  EXPECT_EQ(ok("delete_group", json{{"groupId", gid}}), nullptr);
  EXPECT_TRUE(fs::exists(root / shared)) << shared;
  // DOC-000002's own page file, named by no other row, is removed with the group.
  EXPECT_FALSE(fs::exists(root / "3_Материалы/_Входящие/DOC-000002_page_01.png"));
  auto pages = ok("get_document_pages", json{{"docId", moved["id"]}});
  ASSERT_EQ(pages.size(), 1u);
  // The kept file is still readable through the page list's stored path.
  EXPECT_EQ(
      ok("read_file_preview", json{{"path", pages[0]["stored_path"]}}).get<std::string>().rfind("data:image/png", 0),
      0u);
  EXPECT_EQ(settle(), 1);
}

// A file that cannot be taken away leaves the group, every document and every file as they were:
// whether the supply's folder is set aside whole (it holds only the group's files) or its files
// one by one (it holds another file too).
TEST_F(Groups, DeleteGroupStopsAtAFileThatCannotBeRemoved) {
  struct Case {
    const char* layout;
    bool stranger;  // a file no row names lies in the supply's folder
    int failing;    // the rename that fails
    int renames;    // the renames of the deletion without the fault
  };
  // Without a stranger the whole folder goes in one rename, and failing that first rename stops
  // everything; with a stranger each of the three files is renamed, and failing the second checks
  // that the first, already done, is put back.
  const Case cases[] = {{"folder set aside whole", false, 1, 1}, {"files one by one", true, 2, 3}};
  const fs::path inbox = root / "3_Материалы/_Входящие";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    auto docs = supply({"a.png", "b.png", "c.png"});
    const std::string gid = group_of(docs[0]);
    if (c.stranger) testsupport::write_file(inbox / "stranger.txt", "kept");
    const auto before = listing_of(root / "3_Материалы");
    // fail_nth makes only the n-th rename fail, with EIO (os error 5 on Linux) as the answer
    // below.
    common::fs::FaultyFileSystem faulty;
    faulty.fail_nth(common::fs::Op::Rename, c.failing);
    {
      common::fs::ScopedFileSystem scoped(faulty);
      EXPECT_EQ(error("delete_group", json{{"groupId", gid}}), "Input/output error (os error 5)");
    }
    // All three documents, their files, the folder listing and the group must be as before the
    // failed deletion.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE group_id = '" + gid + "'"), "3");
    for (const auto& doc : docs)
      EXPECT_TRUE(fs::exists(root / scalar("SELECT stored_path FROM document_pages WHERE document_id = '" +
                                           doc["id"].get<std::string>() + "'")));
    EXPECT_EQ(listing_of(root / "3_Материалы"), before);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups WHERE id = '" + gid + "'"), "1");
    // A deletion that fails starts no export.
    EXPECT_EQ(settle(), 0);
    // The same deletion without the fault takes everything of the group away.
    common::fs::FaultyFileSystem counting;
    {
      common::fs::ScopedFileSystem scoped(counting);
      EXPECT_EQ(ok("delete_group", json{{"groupId", gid}}), nullptr);
    }
    EXPECT_EQ(counting.calls(common::fs::Op::Rename), c.renames);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "0");
    // The stranger is left in place: only files the group's rows name are removed.
    EXPECT_EQ(fs::exists(inbox / "stranger.txt"), c.stranger);
    for (const auto& doc : docs) EXPECT_FALSE(fs::exists(inbox / (doc["id"].get<std::string>() + "_page_01.png")));
    settle();
    // Removing the stranger when it was never made just returns false, so this runs for both
    // cases.
    fs::remove(inbox / "stranger.txt");
  }
}

TEST_F(Groups, ConfirmDuplicateCopyMoveAndMerge) {
  auto docs = supply({"a.png", "b.png"});
  const std::string gid = group_of(docs[0]);

  // The answer shows the confirmed group with doc_count 0 even though it still holds two
  // documents.
  auto confirmed = ok("confirm_incoming_supply", json{{"groupId", gid}});
  EXPECT_EQ(confirmed["is_incoming"], false);
  EXPECT_EQ(confirmed["folder_path"], "3_Материалы/M001");
  EXPECT_EQ(confirmed["doc_count"], 0);
  EXPECT_TRUE(fs::exists(root / "3_Материалы/M001/a.png"));
  EXPECT_EQ(settle(), 1);
  // A second confirm and an unknown group are refused, and each refusal is still followed by an
  // export.
  EXPECT_EQ(error("confirm_incoming_supply", json{{"groupId", gid}}), "Поставка уже подтверждена");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(error("confirm_incoming_supply", json{{"groupId", "M-404"}}), "Group not found: M-404");
  EXPECT_EQ(settle(), 1);

  // The copy's name is built from a fixed prefix and the source group's name; its two documents
  // are copies, counted by group_id.
  auto copy = ok("duplicate_group", json{{"groupId", gid}});
  EXPECT_EQ(copy["name"], "Копия — a");
  EXPECT_EQ(copy["doc_count"], 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE group_id = '" + copy["id"].get<std::string>() + "'"), "2");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(error("duplicate_group", json{{"groupId", "M-404"}}), "Group not found: M-404");
  EXPECT_EQ(settle(), 1);

  auto target = ok("create_group", json{{"sectionId", "3_Материалы"}, {"name", "Цель"}});
  const std::string tid = target["id"];
  settle();
  // Copies come back in the order the ids were given, so DOC-000002 (b.png) is first.
  auto copies =
      ok("copy_documents_to_supply", json{{"documentIds", {"DOC-000002", "DOC-000001"}}, {"targetGroupId", tid}});
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0]["original_name"], "b.png");
  EXPECT_EQ(copies[0]["group_id"], tid);
  EXPECT_EQ(settle(), 1);
  // An empty selection is refused, yet settle() still answers 1.
  EXPECT_EQ(error("copy_documents_to_supply", json{{"documentIds", json::array()}, {"targetGroupId", tid}}),
            "No documents selected");
  EXPECT_EQ(settle(), 1);

  EXPECT_EQ(ok("move_documents_to_supply", json{{"documentIds", {"DOC-000001"}}, {"groupId", tid}}), nullptr);
  EXPECT_EQ(scalar("SELECT group_id FROM documents WHERE id = 'DOC-000001'"), tid);
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(error("move_documents_to_supply", json{{"documentIds", {"DOC-404"}}, {"groupId", tid}}),
            "Document not found: DOC-404");
  EXPECT_EQ(settle(), 1);

  // Merging a group into itself is refused before any change.
  EXPECT_EQ(error("merge_incoming_material_supplies", json{{"sourceGroupId", gid}, {"targetGroupId", gid}}),
            "Choose a different target supply");
  EXPECT_EQ(settle(), 1);
  // The source group is gone and the target holds four documents: the two copies, DOC-000001 moved
  // in above and DOC-000002 brought by the merge.
  auto merged = ok("merge_incoming_material_supplies", json{{"sourceGroupId", gid}, {"targetGroupId", tid}});
  EXPECT_EQ(merged["id"], tid);
  EXPECT_EQ(merged["doc_count"], 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups WHERE id = '" + gid + "'"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE group_id = '" + tid + "'"), "4");
  EXPECT_EQ(settle(), 1);
}

TEST_F(Groups, MoveIntoAnIncomingGroupLeavesTheFiles) {
  auto docs = supply({"a.png"});
  auto other = supply({"b.png"});
  // The target is incoming, so the page's stored_path stays in the inbox rather than moving to a
  // supply folder.
  EXPECT_EQ(ok("move_documents_to_supply", json{{"documentIds", {"DOC-000001"}}, {"groupId", group_of(other[0])}}),
            nullptr);
  EXPECT_EQ(scalar("SELECT stored_path FROM document_pages WHERE document_id = 'DOC-000001'"),
            "3_Материалы/_Входящие/DOC-000001_page_01.png");
  EXPECT_EQ(scalar("SELECT group_id FROM documents WHERE id = 'DOC-000001'"), group_of(other[0]));
}

TEST_F(Groups, ReorderAnswersTheGroupInItsNewOrder) {
  auto docs = supply({"a.png", "b.png", "c.png"});
  const std::string gid = group_of(docs[0]);
  auto other = supply({"d.png"});
  // Ids of other groups are dropped from the answer and not moved: DOC-000004 stays in its own
  // group.
  auto order =
      ok("reorder_documents_in_group",
         json{{"groupId", gid}, {"orderedDocumentIds", {"DOC-000003", "DOC-000004", "DOC-000001", "DOC-000002"}}});
  std::vector<std::string> ids;
  for (const auto& d : order) ids.push_back(d["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"DOC-000003", "DOC-000001", "DOC-000002"}));
  EXPECT_EQ(scalar("SELECT group_id FROM documents WHERE id = 'DOC-000004'"), group_of(other[0]));
  EXPECT_EQ(settle(), 1);
  // An empty order list leaves the order as it was, and the call still exports.
  EXPECT_EQ(ok("reorder_documents_in_group", json{{"groupId", gid}, {"orderedDocumentIds", json::array()}}), order);
  EXPECT_EQ(settle(), 1);
}

TEST_F(Groups, SplitAndCreateSupplies) {
  auto docs = supply({" Паспорт 1 .png", "b.png"});
  // One new incoming group per document, named from the file name without extension and with
  // blanks trimmed, e.g. " Паспорт 1 .png" gives "Паспорт 1".
  auto groups = ok("split_documents_to_supplies", json{{"documentIds", {"DOC-000001", "DOC-000002"}}});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["name"], "Паспорт 1");
  EXPECT_EQ(groups[1]["name"], "b");
  EXPECT_EQ(groups[0]["is_incoming"], true);
  EXPECT_EQ(groups[0]["doc_count"], 0);
  EXPECT_EQ(settle(), 1);

  auto schemes = import("1_Схемы", {source("s.png", kPngBytes)});
  settle();
  // A scheme document is no incoming material, so the split is refused.
  EXPECT_EQ(error("split_documents_to_supplies", json{{"documentIds", {schemes[0]["id"]}}}),
            "Selected documents must belong to incoming material supplies");
  EXPECT_EQ(settle(), 1);

  // A name of blanks only is replaced by a default name; the section comes from the documents, and
  // the new supply is not incoming.
  auto made = ok("create_supply_from_documents", json{{"documentIds", {"DOC-000001"}}, {"name", "   "}});
  EXPECT_EQ(made["name"], "Новая поставка");
  EXPECT_EQ(made["section_id"], "3_Материалы");
  EXPECT_EQ(made["is_incoming"], false);
  EXPECT_EQ(made["doc_count"], 0);
  EXPECT_EQ(scalar("SELECT group_id FROM documents WHERE id = 'DOC-000001'"), made["id"]);
  EXPECT_EQ(settle(), 1);

  // In copy mode the name is trimmed, " Копии " to "Копии", and one copy of the scheme document
  // lands in the new group.
  auto copied =
      ok("create_new_supply_from_documents",
         json{{"documentIds", {schemes[0]["id"]}}, {"sectionId", "1_Схемы"}, {"name", " Копии "}, {"mode", "copy"}});
  EXPECT_EQ(copied["name"], "Копии");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE group_id = '" + copied["id"].get<std::string>() + "'"), "1");
  EXPECT_EQ(settle(), 1);

  // The group count taken here shows that an unknown mode is refused before any group is made,
  // although an export still follows.
  const std::string before = scalar("SELECT COUNT(*) FROM groups");
  EXPECT_EQ(error("create_new_supply_from_documents",
                  json{{"documentIds", {"DOC-000002"}}, {"sectionId", "1_Схемы"}, {"name", "x"}, {"mode", "zip"}}),
            "Unsupported supply creation mode: zip");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups"), before);
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(error("create_supply_from_documents", json{{"documentIds", json::array()}, {"name", "x"}}),
            "No documents selected");
  EXPECT_EQ(settle(), 1);
}

TEST_F(Groups, MoveSavedPage) {
  auto docs = supply({"a.png", "b.png"});
  const std::string gid = group_of(docs[0]);
  // A document with no group, used for the refusals that need one.
  add_document(*this, "DOC-000009", "", {{"x.png"}});
  settle();
  // Page numbers start at 1, so page 0 is not found.
  EXPECT_EQ(error("move_saved_page", json{{"sourceDocumentId", "DOC-000001"}, {"pageNum", 0}}),
            "Страница не найдена: №0");
  EXPECT_EQ(settle(), 1);
  // Naming the source as its own target is refused before the missing group is checked.
  EXPECT_EQ(error("move_saved_page",
                  json{{"sourceDocumentId", "DOC-000009"}, {"pageNum", 1}, {"targetDocumentId", "DOC-000009"}}),
            "Лист уже в этом документе");
  EXPECT_EQ(error("move_saved_page", json{{"sourceDocumentId", "DOC-000009"}, {"pageNum", 1}}),
            "Документ не привязан к поставке");
  EXPECT_EQ(error("move_saved_page", json{{"sourceDocumentId", "DOC-404"}, {"pageNum", 1}}),
            "Document not found: DOC-404");

  // Into another document: the source loses its only page and goes.
  auto target = ok("move_saved_page", json{{"sourceDocumentId", "DOC-000002"},
                                           {"pageNum", 1},
                                           {"targetDocumentId", "DOC-000001"},
                                           {"targetGroupId", "ignored"}});
  EXPECT_EQ(target["id"], "DOC-000001");
  EXPECT_EQ(target["page_count"], 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE id = 'DOC-000002'"), "0");
  settle();
  // Neither target: split off into a new verified document of the same group.
  auto split = ok("move_saved_page", json{{"sourceDocumentId", "DOC-000001"},
                                          {"pageNum", 2},
                                          {"targetDocumentId", nullptr},
                                          {"targetGroupId", nullptr}});
  EXPECT_EQ(split["group_id"], gid);
  EXPECT_EQ(split["status"], "verified");
  EXPECT_NE(split["id"], "DOC-000001");
  EXPECT_EQ(scalar("SELECT page_count FROM documents WHERE id = 'DOC-000001'"), "1");
  EXPECT_EQ(settle(), 1);
}

}  // namespace
