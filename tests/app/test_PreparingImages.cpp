#include "AppFixture.h"

namespace {

using PreparingImages = AppTest;

// A season's photographs from the camera to rectified trays, as a geologist works through them.
TEST_F(PreparingImages, addedPhotographsWithTheirFramesPlacedAreRectifiedThroughTheQueue)
{
    fUi->fFilesToOpen = {photo(QStringLiteral("Tray 1.jpg")), photo(QStringLiteral("Tray 2.jpg")),
                         photo(QStringLiteral("Tray 3.jpg"))};
    summary().UpdateActions();
    summary().actnImagesAdd->trigger();
    ASSERT_EQ(images().Count(), 3);

    showWindow(1);
    for (int row = 0; row < 3; ++row)
        placeFrame(row);
    QAbstractItemModel &list = *summary().ListView1->model();
    EXPECT_EQ(list.index(2, TvImageListModel::colFrame).data().toString(),
              QStringLiteral("Tray [1000 mm, 500 mm, 100 mm]"));

    rectifyAll();
    EXPECT_EQ(fUi->fMessages, QStringList());
    for (int row = 0; row < 3; ++row) {
        const TvImage *image = images().Images()[row];
        QImage rectified;
        ASSERT_TRUE(image->GetUndistortedImageAsJPEG(rectified)) << row;
        // The tray fills the picture but for its margin of a tenth on every side.
        EXPECT_NEAR(rectified.width(), 1.2 * image->Geometry()->XPixPerMetre(), 2.0);
        EXPECT_LT(rectified.pixelColor(rectified.width() / 2, rectified.height() / 2).value(), 110);
        EXPECT_EQ(list.index(row, TvImageListModel::colUndistorted).data().toString(), QStringLiteral("Yes")) << row;
    }
}

} // namespace
