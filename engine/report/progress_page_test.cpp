// Tests of the progress page: parameters, galleries, progress, reloads, failed writes.
#include "report/progress_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "report/html.h"
#include "test_support.h"

namespace {

// A population as initialisation leaves it: 4 x 6 input, defaults otherwise.
Population initial_population() {
    Population p;
    // Assigns the Parameters part alone; the iteration, the counters and the end state keep the
    // values a new Population has.
    static_cast<Parameters&>(p) = Config();
    p.image_file = "prueba.jpg";
    // Rows come first: the page shows this image as 4x6.
    p.orig.im = create_image(4, 6);
    // The page reports the fitness of the best chromosome, so the chromosomes have to exist even
    // for a page that shows no error yet.
    p.chrom.resize(p.pop_size);
    return p;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProgressPageTest, InitialPageWordForWord) {
    // Index -1 leaves both galleries empty and iteration 0 leaves out the best fit and the timing,
    // hence the runs of bare breaks in the middle. With default options there is neither an
    // options line nor a local search column.
    EXPECT_EQ(progress_page_text(run_view(initial_population()), -1),
              "<html><head>\n"
              "<meta http-equiv=\"refresh\" content=\"4;URL=vista.htm\">\n"
              "<title>Brilox de imagenes grises mediante algoritmo genético</title>\n"
              "</head>\n<body>\n"
              "<b><u>Brilox de imagenes grises mediante algoritmo genético</u></b><br><br>\n"
              "Imagen:  <b>prueba.jpg</b>, Tamaño: <b>4x6</b><br>\n"
              "Poblacion: <b>60</b> cromosomas, Max iteraciones: <b>1000</b><br>"
              "Tolerancia error cuadrático medio: <b>0.02</b><br>\n"
              "<br>"
              "Imagen original: <img src=\"prueba.jpg\">"
              " => Transformada: <img src=\"torig.jpg\"><br>"
              "<br>\n"
              "<br>"
              "<br>"
              "(Iteración  0)<br>\n<br>"
              "<br><br>"
              "<img src=\"error.jpg\"><br>\n"
              "<table><tr><td valign=\"top\"><font size=2><u>Cruces:</u><br>"
              "(1) F/C uniforme<br>(2) F/C aleatorio<br>(3) Aritmético uniforme<br>"
              "(4) Aritmético no uniforme<br><br>Total cruces: 0<br>\n"
              "media 0.00 cruces/iter\n</font>"
              "</td><td valign=\"top\"><font size=2>prob<br>"
              "<b>0.0500</b><br><b>0.0500</b><br><b>0.0200</b><br><b>0.0200</b><br></font>"
              "</td><td valign=\"top\"><font size=2>num<br>0<br>0<br>0<br>0<br></font>"
              "</td><td valign=\"top\"><font size=2><u>Mutaciones:</u><br>"
              "(1) Mutación Uniforme<br>(2) Mutación No uniforme<br>"
              "<br><br><br>Total mutaciones: 0<br>\n"
              "media 0.00 mut/iter\n</font>"
              "</td><td valign=\"top\"><font size=2>prob<br>"
              "<b>0.0070</b><br><b>0.0070</b><br></font>"
              "</td><td valign=\"top\"><font size=2>num<br>0<br>0<br></font>"
              "</td></tr></table>"
              "<br>\n"
              "\n</body>\n</html>\n");
}

TEST(ProgressPageTest, SnapshotPageShowsTheGalleriesAndTheTiming) {
    Population p = initial_population();
    p.iteration = 301;
    p.start_time = 1000;
    p.last_time = 1000 + 125;
    // 0.125 is exact in binary and lies halfway between two printed values; it is expected as
    // 0.12. Using chromosome 7 rather than the first shows that the page follows p.best.
    p.chrom[7].fitness = 0.125;
    p.best = 7;
    p.cross_count[0] = 10;
    p.cross_count[3] = 4;
    p.mut_count[1] = 3;
    const std::string page = progress_page_text(run_view(p), 3);
    EXPECT_TRUE(contains(page,
                         "<img src=\"0.jpg\"><img src=\"1.jpg\"><img src=\"2.jpg\">"
                         "<img src=\"3.jpg\"><br>\n<img src=\"t0.jpg\"><img src=\"t1.jpg\">"
                         "<img src=\"t2.jpg\"><img src=\"t3.jpg\"><br>"
                         "Mejor ajuste: <img src=\"3.jpg\"> , error: <b>0.12</b><br><br>"
                         "(Iteración  301)<br>\n"));
    // Also rules out t4.jpg, which contains the same text.
    EXPECT_FALSE(contains(page, "4.jpg"));
    char expected[300];
    // 301 iterations in 125 seconds make 2.408 a second. 1000 iterations would take 415.28
    // seconds, so 290.28 remain, or 4.84 minutes. The expected text is made with the page's own
    // formats, so both sides round alike.
    const double rate = 301.0 / 125;
    std::snprintf(expected, sizeof expected,
                  "Quedan <b>%.2f s</b> para terminar (<b>%.2f min</b>)<br>\n"
                  "Tiempo empleado: <b>2m:5s</b><br>\n"
                  "Velocidad media: <b>%.2f iter/s</b><br>\n",
                  1000 / rate - 125, (1000 / rate - 125) / 60, rate);
    EXPECT_TRUE(contains(page, expected)) << page;
    // 10 + 4 crossovers over 301 iterations are 0.047 each, shown as 0.05; the 3 mutations below
    // give 0.00997, shown as 0.01.
    EXPECT_TRUE(contains(page, "Total cruces: 14<br>\nmedia 0.05 cruces/iter\n"));
    EXPECT_TRUE(contains(page, "num<br>10<br>0<br>0<br>4<br>"));
    EXPECT_TRUE(contains(page, "Total mutaciones: 3<br>\nmedia 0.01 mut/iter\n"));
    EXPECT_TRUE(contains(page, "content=\"4;URL=vista.htm\""));
}

TEST(ProgressPageTest, FinalPagesNameTheReasonAndStopRefreshing) {
    struct Case {
        int end_state;
        std::uint32_t iteration;
        const char* reason;
    } cases[] = {
        {-1, 1000,
         "<b>--Proceso finalizado</b><br>\n--Se alcanzó el límite de 1000 iteraciones<br>\n"},
        {1, 57,
         "<b>--Proceso finalizado</b><br>\n--Se alcanzó el error tolerado 0.02 en la iter "
         "57<br>\n"},
    };
    for (const Case& k : cases) {
        Population p = initial_population();
        p.end_state = k.end_state;
        p.iteration = k.iteration;
        const std::string page = progress_page_text(run_view(p), 9);
        // In the second case iteration 57 is far below the limit of 1000, so only the end state
        // can have stopped the reloading.
        EXPECT_FALSE(contains(page, "refresh"));
        // 9.jpg directly before the break and t0.jpg right after it show where the first gallery
        // ends and the second begins.
        EXPECT_TRUE(contains(page, "<img src=\"9.jpg\"><br>\n<img src=\"t0.jpg\">"));
        // The newest snapshot would be 9.jpg, so this tells the final picture from the one a
        // running page shows.
        EXPECT_TRUE(contains(page, "Mejor ajuste: <img src=\"best.jpg\"> , error: <b>0.00</b>"));
        EXPECT_TRUE(contains(page, k.reason)) << page;
    }
}

TEST(ProgressPageTest, LargeLimitsIterationsAndCountsShowWhole) {
    Population p = initial_population();
    // The largest 32-bit unsigned value; a signed format would print it as -1.
    p.max_iter = 4294967295u;  // "-1" on the command line
    p.iteration = 3000000000u;
    // Each count fits in 32 bits but their sum does not: 6000000000 would wrap to 1705032704.
    // Divided by the 3000000000 iterations it gives the average of 2.00.
    p.cross_count[0] = 3000000000u;
    p.cross_count[1] = 3000000000u;
    // Too large for 32 bits by itself, so the single counter is tested as well as the sum.
    p.mut_count[1] = 5000000000u;
    std::string page = progress_page_text(run_view(p), 0);
    EXPECT_TRUE(contains(page, "Max iteraciones: <b>4294967295</b>")) << page;
    EXPECT_TRUE(contains(page, "(Iteración  3000000000)")) << page;
    EXPECT_TRUE(contains(page, "Total cruces: 6000000000<br>\nmedia 2.00 cruces/iter")) << page;
    EXPECT_TRUE(contains(page, "num<br>3000000000<br>3000000000<br>0<br>0<br>")) << page;
    EXPECT_TRUE(contains(page, "Total mutaciones: 5000000000<br>")) << page;
    p.end_state = -1;
    p.iteration = p.max_iter;
    page = progress_page_text(run_view(p), 9);
    EXPECT_TRUE(contains(page, "--Se alcanzó el límite de 4294967295 iteraciones<br>")) << page;
    p.end_state = 1;
    // 2^31 + 1, just past what a signed 32-bit number holds, for the one message that prints the
    // iteration at the end of a run.
    p.iteration = 2147483649u;
    page = progress_page_text(run_view(p), 9);
    EXPECT_TRUE(contains(page, "en la iter 2147483649<br>")) << page;
}

TEST(ProgressPageTest, PageAtTheIterationLimitStopsRefreshingBeforeTheEnd) {
    Population p = initial_population();
    p.max_iter = 10;
    p.iteration = 10;
    // The end state is still 0 here, so the iteration count alone has to stop the reloading; one
    // iteration less, below, brings it back.
    EXPECT_FALSE(contains(progress_page_text(run_view(p), 9), "refresh"));
    p.iteration = 9;
    EXPECT_TRUE(contains(progress_page_text(run_view(p), 8), "refresh"));
}

TEST(ProgressPageTest, NoRateIsEverInfinite) {
    Population p = initial_population();
    p.iteration = 5;
    p.start_time = p.last_time = 77;  // within the first second
    const std::string page = progress_page_text(run_view(p), 0);
    // Searches the whole page, so fixed text or an operator name containing these letters would
    // fail the test as well.
    EXPECT_FALSE(contains(page, "inf"));
    EXPECT_FALSE(contains(page, "nan"));
    // 5 / 0 is taken as 5 iterations a second; the estimate r = 1000 / (5 / e) - e is 0.
    EXPECT_TRUE(contains(page, "Quedan <b>0.00 s</b>")) << page;
    EXPECT_TRUE(contains(page, "Velocidad media: <b>5.00 iter/s</b>"));
}

TEST(ProgressPageTest, ImageNamesShowAsThemselvesAndLinkAsAddresses) {
    struct Case {
        const char* name;
        const char* shown;
        const char* src;
    } cases[] = {
        {"prueba.jpg", "prueba.jpg", "prueba.jpg"},
        {"/home/ana/fotos/x-1_b.jpg", "/home/ana/fotos/x-1_b.jpg", "/home/ana/fotos/x-1_b.jpg"},
        {"Mis fotos/a&b <1>.jpg", "Mis fotos/a&amp;b &lt;1&gt;.jpg",
         "Mis%20fotos/a%26b%20%3C1%3E.jpg"},
        {"50% \"q\" #2.jpg", "50% &quot;q&quot; #2.jpg", "50%25%20%22q%22%20%232.jpg"},
        {"imágenes/ñ.jpg", "im&#225;genes/&#241;.jpg", "im%C3%A1genes/%C3%B1.jpg"},
        {"c:x.jpg", "c:x.jpg", "c%3Ax.jpg"},
        {"//srv/x.jpg", "//srv/x.jpg", "/srv/x.jpg"},  // not a host named srv
    };
    // Each name is looked for twice, escaped as text and percent-encoded as an address. The letter
    // "á" becomes &#225; in the text but %C3%A1 in the address, which keeps its two UTF-8 bytes
    // although the page is Latin-1. The colon in "c:x.jpg" is encoded so that "c" is not read as a
    // URL scheme.
    for (const Case& k : cases) {
        Population p = initial_population();
        p.image_file = k.name;
        const std::string page = progress_page_text(run_view(p), -1);
        EXPECT_TRUE(contains(page, std::string("Imagen:  <b>") + k.shown + "</b>")) << k.name;
        EXPECT_TRUE(contains(page, std::string("Imagen original: <img src=\"") + k.src + "\">"))
            << k.name;
    }
}

TEST(ProgressPageTest, WritesLatin1AndAdvancesTheGalleryOnlyWhenWritten) {
    ScopedTempDir dir;
    Log log("logfile.txt", nullptr);
    RunState run(log, 1);
    Population p = initial_population();
    // The gallery index starts at -1, so this first page shows no snapshot and leaves the index at
    // 0, ready for snapshot 0.
    EXPECT_EQ(write_progress_page(run_view(p), run.log, run.gallery_index, -1, nullptr), 0);
    EXPECT_EQ(run.gallery_index, 0);
    const std::string file = read_file("vista.htm");
    EXPECT_TRUE(contains(file, "gen\xE9tico</title>"));
    EXPECT_TRUE(contains(file, "Tama\xF1o"));

    // A directory in the page's place: the page cannot be written.
    std::filesystem::remove("vista.htm");
    std::filesystem::create_directory("vista.htm");
    // With something inside, the directory cannot simply be removed to make room for the page.
    std::filesystem::create_directory("vista.htm/keep");
    EXPECT_EQ(write_progress_page(run_view(p), run.log, run.gallery_index, 0, nullptr), -1);
    EXPECT_EQ(run.gallery_index, 0);
    // 10 marks the final page: the index goes from 0 to -1 before the write, and the failure
    // leaves out the step forward that would have restored it.
    EXPECT_EQ(write_progress_page(run_view(p), run.log, run.gallery_index, 10, nullptr), -1);
    EXPECT_EQ(run.gallery_index, -1) << "the final page steps back first";
    EXPECT_EQ(read_file("logfile.txt"),
              "Escribiendo fichero log\n"
              "Escribiendo fichero log\nError al abrir el fichero 'vista.htm'\n"
              "Escribiendo fichero log\nError al abrir el fichero 'vista.htm'\n");
    // The two entries are logfile.txt and the directory vista.htm; the iterator does not descend,
    // so "keep" is not counted.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              2)
        << "no temporary file left";
}

}  // namespace
