// Draws the programs' icon and writes it as a Windows icon file, in the sizes Windows shows (the
// title bar and task bar at 100 to 250 per cent, Explorer's views): windows/tw6import.ico comes
// from here. render-icon FILE.ico [FOLDER]: FOLDER also gets each size as a PNG, to look at.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// A card table's felt with two playing cards: a grey one marked 5 behind, a white one marked 6 in
// front. Drawn on a 256-unit square; at small sizes the outlines snap to whole pixels.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(size / 256.0, size / 256.0);
    const bool small = size < 32;

    QLinearGradient felt(0, 0, 0, 256);
    felt.setColorAt(0, QColor(0x2e, 0x8b, 0x57));
    felt.setColorAt(1, QColor(0x17, 0x5a, 0x37));
    painter.setPen(QPen(QColor(0x0d, 0x3b, 0x23), small ? 256.0 / size : 8));
    painter.setBrush(felt);
    painter.drawRoundedRect(QRectF(6, 6, 244, 244), 44, 44);

    const auto card = [&](QRectF rect, qreal angle, QColor face, QColor ink, const QString &mark) {
        painter.save();
        painter.translate(rect.center());
        painter.rotate(angle);
        rect.moveCenter(QPointF(0, 0));
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), small ? 256.0 / size : 6));
        painter.setBrush(face);
        painter.drawRoundedRect(rect, 16, 16);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(int(rect.height() * 0.72));
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(rect, Qt::AlignCenter, mark);
        painter.restore();
    };
    card(QRectF(34, 58, 112, 154), -14, QColor(0xc8, 0xc8, 0xc8), QColor(0x55, 0x55, 0x55),
         QStringLiteral("5"));
    card(QRectF(102, 40, 124, 172), 6, Qt::white, QColor(0xb0, 0x1c, 0x1c), QStringLiteral("6"));
    return image;
}

// The icon image of an entry: a PNG for the largest size, which Windows takes compressed; a
// device-independent bitmap for the others, which every reader of icons takes: BGRA rows from the
// bottom up, then the transparency mask (unused beside the alpha channel, all zero).
QByteArray iconImage(const QImage &drawn)
{
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    if (image.width() == 256) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
    const int size = image.width();
    const int maskRow = ((size + 31) / 32) * 4;
    QByteArray bytes(40, '\0');
    const auto put32 = [&bytes](int at, quint32 value) {
        qToLittleEndian(value, bytes.data() + at);
    };
    put32(0, 40);
    put32(4, quint32(size));
    put32(8, quint32(size * 2)); // the colour rows and the mask's
    qToLittleEndian(quint16(1), bytes.data() + 12);
    qToLittleEndian(quint16(32), bytes.data() + 14);
    put32(20, quint32(size * size * 4 + maskRow * size));
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            char pixel[4];
            qToLittleEndian(row[x], pixel); // 0xAARRGGBB: B, G, R, A
            bytes.append(pixel, 4);
        }
    }
    bytes.append(QByteArray(maskRow * size, '\0'));
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render-icon FILE.ico [PNG_FOLDER]\n");
        return 2;
    }
    QList<QByteArray> images;
    for (const int size : sizes) {
        const QImage image = drawIcon(size);
        if (argc > 2)
            image.save(QDir(QString::fromLocal8Bit(argv[2]))
                           .filePath(QStringLiteral("icon-%1.png").arg(size)));
        images << iconImage(image);
    }
    // ICONDIR, then an ICONDIRENTRY per image, then the images.
    QByteArray file(6 + 16 * images.size(), '\0');
    qToLittleEndian(quint16(1), file.data() + 2);
    qToLittleEndian(quint16(images.size()), file.data() + 4);
    quint32 offset = quint32(file.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        char *entry = file.data() + 6 + 16 * i;
        entry[0] = char(sizes[i] == 256 ? 0 : sizes[i]); // 0 stands for 256
        entry[1] = entry[0];
        qToLittleEndian(quint16(1), entry + 4);  // planes
        qToLittleEndian(quint16(32), entry + 6); // bits per pixel
        qToLittleEndian(quint32(images[i].size()), entry + 8);
        qToLittleEndian(offset, entry + 12);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        file += image;
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.flush()) {
        std::fprintf(stderr, "render-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
