/*
 * Exercises the picker's Excel call helpers against the fixture's Excel, checking both results and
 * reference counts. It takes the workbook pane's object from window 102, calls through it, and
 * then checks that every reference is let go once the pane and the call results are gone. Then it
 * checks which VARIANT kinds turn into an object and how each kind turns into text.
 */
#include "picker/excel_calls.hpp"

#include <gtest/gtest.h>

#include "excel_standin_fixture.hpp"

namespace {

namespace office = platform::office;
using office::Variant;

TEST(ExcelCalls, ReturnedValuesAreReadAsObjectsOrTexts) {
  picker_test::ExcelRun excel;
  auto& com = excel.host();
  office::Dispatch* pane = nullptr;
  ASSERT_EQ(excel.host().accessible_object(102, office::kObjidNativeOm, &pane), office::kOk);
  // Adopting the pane pointer at once makes its release part of the counted references.
  auto pane_ref = office::DispatchRef::adopt(pane);
  {
    auto app = picker::excel_invoke(com, *pane, "Application");
    ASSERT_TRUE(app);
    auto object = picker::excel_variant_to_dispatch(*app);
    ASSERT_TRUE(object);
    EXPECT_EQ(excel.host().references().live, 3);  // the pane, the value and the new reference
    auto missing = picker::excel_invoke(com, *object->get(), "Nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Excel COM name lookup failed: Nothing (0x80020006)");
    auto put = picker::excel_put(com, *object->get(), "Workbooks", Variant::i4(1));
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().text(), "Excel COM property set failed: Workbooks (0x80020003)");
  }
  // The call results die at the end of the block above and the pane here, so the balance check can
  // expect zero live references.
  pane_ref.reset();
  excel.expect_balanced();

  // An empty VARIANT, a null object, a number and a text are all refused with one and the same
  // message.
  for (auto* value : {new Variant(), new Variant(Variant::dispatch(nullptr)), new Variant(Variant::i4(3)),
                      new Variant(Variant::bstr(u"x"))}) {
    auto object = picker::excel_variant_to_dispatch(*value);
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error().text(), "VARIANT is null IDispatch (0x80020009)");
    delete value;
  }
  auto empty = picker::excel_variant_to_text(com, Variant());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Excel returned an empty string value (0x80020009)");
  EXPECT_EQ(picker::excel_variant_to_text(com, Variant::null_bstr()), std::string());
  EXPECT_EQ(picker::excel_variant_to_text(com, Variant::bstr(u"Лист")), std::string("Лист"));
  EXPECT_EQ(picker::excel_variant_to_text(com, Variant::i4(3)), std::string("3"));
  EXPECT_EQ(picker::excel_variant_to_text(com, Variant::error(office::kFail)), std::string());
}

}  // namespace
