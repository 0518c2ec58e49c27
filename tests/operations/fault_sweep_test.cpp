// Fault sweeps over the operations that change rows and files together: each operation is run
// again and again with the 1st, 2nd, 3rd ... call of one kind of file-system work failing, until
// the operation no longer reaches that call, then with the 1st, 2nd, 3rd ... row it writes
// failing. Every run must either succeed or leave every row and every file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "core/operations/document_copy.hpp"
#include "core/operations/document_import.hpp"
#include "core/operations/document_move.hpp"
#include "core/operations/document_removal.hpp"
#include "core/operations/page_move.hpp"
#include "core/operations/supply_confirmation.hpp"
#include "tests/catalogue/groups_fixture.hpp"
#include "tests/support/fault_sweep.hpp"
#include "tests/support/pdf_builder.hpp"

namespace groups_test {
namespace {

constexpr const char* kSource = "3_Материалы/M001/";
constexpr const char* kTarget = "3_Материалы/M002/";
constexpr const char* kIn = "3_Материалы/_Входящие/";

class FaultSweepTest : public Groups2Test {
 protected:
  // Back to an empty project (rows and files), so every run starts from the same state.
  void clear_project() {
    sql("DELETE FROM document_pages");
    sql("DELETE FROM documents");
    sql("DELETE FROM groups");
    for (const auto& e : fs::directory_iterator(root()))
      if (e.path().filename() != "database") fs::remove_all(e.path());
  }
  // Rows and files with their bytes. Folders are left out: an empty folder made or left behind
  // loses the user nothing (a new supply's folder may stay by design).
  ProjectSnapshot contents() {
    auto s = snapshot();
    std::erase_if(s.files, [](const auto& entry) { return entry.first.ends_with('/'); });
    return s;
  }

  // Runs `operation` on the state `lay_out` makes, once per failing call, for every kind of call,
  // then once per failing row write.
  void sweep(const std::function<void()>& lay_out, const std::function<common::Status()>& operation) {
    auto fresh = [&] {
      clear_project();
      lay_out();
    };
    auto judged = [&] { return contents(); };
    {
      SCOPED_TRACE("file faults");
      testsupport::sweep_file_faults<ProjectSnapshot>(fresh, judged, operation);
    }
    SCOPED_TRACE("row faults");
    testsupport::sweep_row_faults<ProjectSnapshot>(conn(), fresh, judged, operation);
  }

  // Confirmed supplies M-000001 (M001) and M-000002 (M002) and an incoming one, M-000003. In M001:
  // a two-page image document, a document of one image its two pages share, and a three-page PDF
  // of three colours; in M002 a two-page image document.
  void two_supplies() {
    put_group("M-000001", kMaterials, "Первая", false, std::string("3_Материалы/M001"));
    put_group("M-000002", kMaterials, "Вторая", false, std::string("3_Материалы/M002"));
    put_group("M-000003", kMaterials, "Входящая", true, std::string("3_Материалы/_Входящие"));
    put_file(std::string(kSource) + "лист1.jpg", "source-1");
    put_file(std::string(kSource) + "лист2.jpg", "source-2");
    images = put_document("M-000001", {{"лист1.jpg", std::string(kSource) + "лист1.jpg"},
                                       {"лист2.jpg", std::string(kSource) + "лист2.jpg"}});
    const std::string shared = std::string(kSource) + "общий.jpg";
    put_file(shared, "shared");
    shared_image = put_document("M-000001", {{"общий.jpg", shared}, {"общий.jpg", shared}});
    testpdf::Builder b;
    testpdf::colour_pages(b, 3);
    const std::string pdf_path = std::string(kSource) + "пакет.pdf";
    put_file(pdf_path, b.build().bytes);
    pdf = put_document("M-000001", {{"пакет.pdf", pdf_path}, {"пакет.pdf", pdf_path}, {"пакет.pdf", pdf_path}}, true);
    put_file(std::string(kTarget) + "цель1.jpg", "target-1");
    put_file(std::string(kTarget) + "цель2.jpg", "target-2");
    target = put_document("M-000002", {{"цель1.jpg", std::string(kTarget) + "цель1.jpg"},
                                       {"цель2.jpg", std::string(kTarget) + "цель2.jpg"}});
    // The one row left of another three-page PDF: its second page.
    const std::string rest_path = std::string(kSource) + "остаток.pdf";
    put_file(rest_path, b.build().bytes);
    lone = put_document("M-000001", {{"остаток.pdf", rest_path}}, true);
    sql("UPDATE document_pages SET page_num = 2 WHERE document_id = '" + lone + "'");
  }

  // An incoming supply with two image documents and a two-page PDF in the incoming folder.
  void incoming_supply() {
    put_group("M-000010", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
    put_file(std::string(kIn) + "DOC-000001_page_01.jpg", "first");
    put_file(std::string(kIn) + "DOC-000002_page_01.png", "second");
    testpdf::Builder b;
    testpdf::colour_pages(b, 2);
    put_file(std::string(kIn) + "скан.pdf", b.build().bytes);
    put_document("M-000010", {{"паспорт.jpg", std::string(kIn) + "DOC-000001_page_01.jpg"}});
    put_document("M-000010", {{"акт.png", std::string(kIn) + "DOC-000002_page_01.png"}});
    put_document("M-000010", {{"скан.pdf", std::string(kIn) + "скан.pdf"}, {"скан.pdf", std::string(kIn) + "скан.pdf"}},
                 true);
  }

  std::string images, shared_image, pdf, target, lone;
};

template <class T>
common::Status status_of(const common::Result<T>& r) {
  if (!r) return common::fail(r.error());
  return {};
}

TEST_F(FaultSweepTest, CopyingDocuments) {
  sweep([&] { two_supplies(); },
        [&] {
          return status_of(
              operations::copy_documents_into_group(conn(), root(), {pdf, images, shared_image}, "M-000002"));
        });
}

TEST_F(FaultSweepTest, MovingDocuments) {
  sweep([&] { two_supplies(); },
        [&] {
          return operations::move_documents_into_group(conn(), root(), {images, pdf, shared_image}, "M-000002");
        });
}

TEST_F(FaultSweepTest, MovingAPage) {
  enum class Source { Images, SharedImage, Pdf, Lone };
  struct Case {
    const char* name;
    Source source;
    int32_t page;
    bool into_group;
  };
  const Case cases[] = {
      {"an image page into another document", Source::Images, 1, false},
      {"a page of a shared image", Source::SharedImage, 2, false},
      {"a page cut out of a shared PDF", Source::Pdf, 2, false},
      {"a page of a shared PDF into a group of its own", Source::Pdf, 3, true},
      {"the one row left of a PDF, a later page", Source::Lone, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sweep([&] { two_supplies(); },
          [&] {
            const std::string& doc = c.source == Source::Images        ? images
                                     : c.source == Source::SharedImage ? shared_image
                                     : c.source == Source::Lone        ? lone
                                                                       : pdf;
            if (c.into_group)
              return status_of(operations::relocate_saved_page(conn(), root(), doc, c.page, {}, "M-000002"));
            return status_of(operations::relocate_saved_page(conn(), root(), doc, c.page, target, {}));
          });
  }
}

TEST_F(FaultSweepTest, ConfirmingASupply) {
  sweep([&] { incoming_supply(); }, [&] { return status_of(operations::confirm_supply(conn(), root(), "M-000010")); });
}

TEST_F(FaultSweepTest, DeletingDocumentsAndGroups) {
  // A file shared with another document stays; the rest go with their rows, or nothing does.
  sweep([&] { two_supplies(); }, [&] { return operations::delete_group_with_documents(conn(), root(), "M-000001"); });
  sweep([&] { two_supplies(); }, [&] { return operations::delete_document_with_files(conn(), root(), pdf); });
  sweep([&] { two_supplies(); }, [&] { return operations::delete_document_with_files(conn(), root(), images); });
}

TEST_F(FaultSweepTest, ImportingAFile) {
  // Each file of an import is one change: its copy and its rows, or neither. The holding group
  // it files into is there before, so a failed import leaves the project exactly as it was.
  testsupport::TempDir outside;
  testsupport::write_file(outside / "скан.png", std::string("\x89PNG\r\n\x1a\n", 8) + "scan");
  testpdf::Builder b;
  testpdf::colour_pages(b, 2);
  testsupport::write_file(outside / "пачка.pdf", b.build().bytes);
  for (const char* name : {"скан.png", "пачка.pdf"}) {
    SCOPED_TRACE(name);
    sweep(
        [&] {
          put_group("M-000020", kMaterials, std::string(catalogue::kHoldingGroupName), true,
                    std::string("3_Материалы/_Входящие"));
        },
        [&] {
          return status_of(operations::import_files(conn(), root(), kMaterials, {(outside / name).string()},
                                                    records::UploadIntent::Inbox, [](auto, auto, auto) {}));
        });
  }
}

}  // namespace
}  // namespace groups_test
