// Tests of the window's layout as plain geometry: controls widened for their texts,
// what stands right of them moved with their column, nothing covering anything.
#include "form_layout.h"

#include <QTest>

// Checks the layout geometry by giving FitControls designed rectangles and needed widths and
// comparing every resulting rectangle and the container width. The three lists of a row run in
// parallel, one entry per control, and a needed width of 0 leaves the control at its designed
// width. All rows share a designed container width of 249, so an expected width above that is how
// far the rightmost edge moved out.
class FormLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void FitControls_data() {
        QTest::addColumn<QList<QRect>>("designs");
        QTest::addColumn<QList<int>>("needed");
        QTest::addColumn<QList<QRect>>("places");
        QTest::addColumn<int>("width");
        // The stopping conditions' row: two labels, each before its edit.
        const QList<QRect> stop_row = {
            {8, 23, 78, 13}, {88, 19, 41, 21}, {136, 23, 63, 13}, {200, 19, 41, 21}};
        QTest::newRow("every text fits: the design stands")
            << stop_row << QList<int>{70, 0, 63, 0} << stop_row << 249;
        // The first label now ends at 8 + 91 = 99. Its designed space of 2 puts the edit at 101, a
        // shift of 13 that the rest of the row and the container share.
        QTest::newRow("a grown label moves the rest of its row, keeping the designed space")
            << stop_row << QList<int>{91, 0, 0, 0}
            << QList<QRect>{{8, 23, 91, 13},
                            {101, 19, 41, 21},
                            {149, 23, 63, 13},
                            {213, 19, 41, 21}}
            << 262;
        // The first shift is 13. The second label then ends at 149 + 77 = 226, and its space of 1
        // asks for 227 where the edit stands at 213, so 14 more are added: 249 + 27 = 276.
        QTest::newRow("two grown labels in one row add up") << stop_row << QList<int>{91, 0, 77, 0}
                                                            << QList<QRect>{{8, 23, 91, 13},
                                                                            {101, 19, 41, 21},
                                                                            {149, 23, 77, 13},
                                                                            {227, 19, 41, 21}}
                                                            << 276;
        // Part of the crossover box: a heading over the column of edits, a label that
        // fits, a label that does not, and a second column.
        const QList<QRect> crossover = {{120, 16, 75, 13}, {48, 40, 92, 13},   {152, 32, 41, 21},
                                        {8, 112, 134, 13}, {152, 104, 41, 21}, {200, 80, 41, 21}};
        // The label ends at 170 and keeps 4 of its designed 10, so the column at 152 moves by 22.
        // The heading starts left of 152, but its middle is at 157, so it moves too.
        QTest::newRow("the whole column moves, its heading and the next column with it")
            << crossover << QList<int>{0, 0, 0, 162, 0, 0}
            << QList<QRect>{{142, 16, 75, 13}, {48, 40, 92, 13},   {174, 32, 41, 21},
                            {8, 112, 162, 13}, {174, 104, 41, 21}, {222, 80, 41, 21}}
            << 271;
        // The label ends at 146, and with the kept 4 it needs 150, still left of the edit at 152.
        QTest::newRow("a label grows into a wide designed space, nothing moves")
            << crossover << QList<int>{0, 98, 0, 0, 0, 0}
            << QList<QRect>{{120, 16, 75, 13}, {48, 40, 98, 13},   {152, 32, 41, 21},
                            {8, 112, 134, 13}, {152, 104, 41, 21}, {200, 80, 41, 21}}
            << 249;
        // Nothing stands to the right, but the edge goes from 241 to 273, which adds 32 to the
        // container.
        QTest::newRow("a list wider than its box widens the box")
            << QList<QRect>{{8, 16, 233, 21}, {8, 40, 185, 21}} << QList<int>{265, 0}
            << QList<QRect>{{8, 16, 265, 21}, {8, 40, 185, 21}} << 281;
        // The end at 198 plus 4 asks for 202, a shift of 2. The second row's middles all lie left
        // of 200, so it stays.
        QTest::newRow("controls in other rows stay")
            << QList<QRect>{{8, 16, 185, 21}, {200, 19, 12, 13}, {216, 16, 25, 21},
                            {8, 40, 129, 21}, {144, 44, 12, 13}, {160, 40, 33, 21}}
            << QList<int>{190, 0, 0, 0, 0, 0}
            << QList<QRect>{{8, 16, 190, 21}, {202, 19, 12, 13}, {218, 16, 25, 21},
                            {8, 40, 129, 21}, {144, 44, 12, 13}, {160, 40, 33, 21}}
            << 251;
    }

    void FitControls() {
        QFETCH(QList<QRect>, designs);
        QFETCH(QList<int>, needed);
        QFETCH(QList<QRect>, places);
        QFETCH(int, width);
        QList<PlacedControl> controls;
        for (qsizetype i = 0; i < designs.size(); ++i) {
            controls.append({designs[i], needed[i]});
        }
        // The leading :: is needed because the test function of the same name hides the free
        // function inside this class.
        const FittedControls fitted = ::FitControls(controls, 249);
        QCOMPARE(fitted.places, places);
        QCOMPARE(fitted.container_width, width);
    }
};

QTEST_APPLESS_MAIN(FormLayoutTest)
#include "form_layout_test.moc"
