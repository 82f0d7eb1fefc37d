/*
 * Builds a window with a painted banner on top and an empty panel, pnlMain, filling the rest. The
 * banner is three labels side by side: fixed pictures left and right, and between them a strip
 * that takes up the spare width. The pictures are drawn in code when the form is constructed, all
 * over the same vertical gradient, so that they join without a seam. The form filters the labels'
 * events: a left button release on one of them goes through imLogoLeftClick to the support
 * address. Qt's parent ownership frees the widgets with the form.
 */
#include "app/DemoBaseFormUnit.h"

#include "app/voAppSettings.h"
#include "app/voUserDialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace vo {

namespace {

// Shared by the pictures, their labels and the panel. The icons and texts stand at fixed offsets
// inside it: the folder, for one, ends at 12 + 52 = 64, so a smaller height could cut them off.
constexpr int kBannerHeight = 78;
const QColor kBannerDark(0x12, 0x3a, 0x6b);
const QColor kBannerLight(0x2f, 0x6f, 0xb5);

void PaintBackground(QPainter& APainter, const QRect& ARect, const QColor& AFrom, const QColor& ATo)
{
  // Both ends have the same x, so the colour changes only from top to bottom. The one-pixel middle
  // strip relies on this: stretched sideways, it still matches its neighbours.
  QLinearGradient gradient(ARect.topLeft(), ARect.bottomLeft());
  gradient.setColorAt(0, AFrom);
  gradient.setColorAt(1, ATo);
  APainter.fillRect(ARect, gradient);
}

// A folder with an arrow up and an arrow down: files going both ways.
void PaintFolderIcon(QPainter& APainter, const QRectF& ABox)
{
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(QColor(0xf5, 0xc2, 0x42));
  QPainterPath folder;
  folder.moveTo(ABox.left(), ABox.top() + 8);
  folder.lineTo(ABox.left() + ABox.width() * 0.4, ABox.top() + 8);
  folder.lineTo(ABox.left() + ABox.width() * 0.5, ABox.top() + 14);
  folder.lineTo(ABox.right(), ABox.top() + 14);
  folder.lineTo(ABox.right(), ABox.bottom());
  folder.lineTo(ABox.left(), ABox.bottom());
  folder.closeSubpath();
  APainter.drawPath(folder);
  APainter.setPen(QPen(kBannerDark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The middle of the folder's front, below its 14 pixel tab. For the box used here (top 12,
  // height 52) that is 12 + 14 + 19 = 45, and the arrows run from 33 to 57.
  const qreal mid = ABox.top() + 14 + (ABox.height() - 14) / 2;
  const qreal upX = ABox.left() + ABox.width() * 0.35;
  const qreal downX = ABox.left() + ABox.width() * 0.65;
  APainter.drawLine(QPointF(upX, mid + 12), QPointF(upX, mid - 12));
  APainter.drawPolyline(QPolygonF({QPointF(upX - 6, mid - 6), QPointF(upX, mid - 12), QPointF(upX + 6, mid - 6)}));
  APainter.drawLine(QPointF(downX, mid - 12), QPointF(downX, mid + 12));
  APainter.drawPolyline(
    QPolygonF({QPointF(downX - 6, mid + 6), QPointF(downX, mid + 12), QPointF(downX + 6, mid + 6)}));
}

// A padlock: the TLS side of the client.
void PaintLock(QPainter& APainter, const QRectF& ABox)
{
  APainter.setPen(QPen(QColor(0xe8, 0xee, 0xf6), 4));
  APainter.setBrush(Qt::NoBrush);
  const QRectF shackle(ABox.left() + ABox.width() * 0.2, ABox.top(), ABox.width() * 0.6, ABox.height() * 0.7);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
  // the upper half of the ellipse. The two lines that follow carry its ends down as straight legs.
  APainter.drawArc(shackle, 0, 180 * 16);
  APainter.drawLine(QPointF(shackle.left(), shackle.center().y()),
                    QPointF(shackle.left(), ABox.top() + ABox.height() * 0.45));
  APainter.drawLine(QPointF(shackle.right(), shackle.center().y()),
                    QPointF(shackle.right(), ABox.top() + ABox.height() * 0.45));
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(QColor(0xe8, 0xee, 0xf6));
  // Painted after the shackle to cover the ends of its legs: they reach 0.45 of the height, while
  // the body starts at 0.42.
  APainter.drawRoundedRect(QRectF(ABox.left(), ABox.top() + ABox.height() * 0.42, ABox.width(), ABox.height() * 0.58),
                           3, 3);
  APainter.setBrush(kBannerDark);
  APainter.drawEllipse(QPointF(ABox.center().x(), ABox.top() + ABox.height() * 0.7), 3, 3);
}

QPixmap LeftPicture()
{
  // A new pixmap holds undefined pixels, so the background has to fill all of it before anything
  // else is painted.
  QPixmap picture(406, kBannerHeight);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  PaintBackground(painter, picture.rect(), kBannerLight, kBannerDark);
  PaintFolderIcon(painter, QRectF(16, 12, 58, 52));
  painter.setPen(Qt::white);
  QFont title(QStringLiteral("DejaVu Sans"));
  // Lets Qt fall back to another sans serif face where the named font is not installed.
  title.setStyleHint(QFont::SansSerif);
  title.setPixelSize(34);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(QRect(90, 6, 300, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("voftp"));
  QFont subtitle = title;
  subtitle.setPixelSize(13);
  subtitle.setBold(false);
  painter.setFont(subtitle);
  painter.setPen(QColor(0xd6, 0xe4, 0xf5));
  painter.drawText(QRect(92, 48, 310, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("FTP and FTPS desktop client"));
  return picture;
}

// One column of the gradient; the label stretches it over whatever width is left.
QPixmap MiddlePicture()
{
  QPixmap picture(1, kBannerHeight);
  QPainter painter(&picture);
  PaintBackground(painter, picture.rect(), kBannerLight, kBannerDark);
  return picture;
}

QPixmap RightPicture()
{
  QPixmap picture(209, kBannerHeight);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  PaintBackground(painter, picture.rect(), kBannerLight, kBannerDark);
  // The lock starts at x 160, just clear of the text box, which ends at 8 + 146 = 154.
  PaintLock(painter, QRectF(160, 18, 32, 42));
  QFont text(QStringLiteral("DejaVu Sans"));
  text.setStyleHint(QFont::SansSerif);
  text.setPixelSize(12);
  painter.setFont(text);
  painter.setPen(QColor(0xd6, 0xe4, 0xf5));
  painter.drawText(QRect(8, 18, 146, 42), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Plain or over\nSSL / TLS"));
  return picture;
}

QLabel* AddPicture(QWidget* AParent, const char* AName, const QPixmap& APicture)
{
  auto* picture = new QLabel(AParent);
  picture->setObjectName(QLatin1String(AName));
  picture->setPixmap(APicture);
  picture->setCursor(Qt::PointingHandCursor);
  return picture;
}

} // namespace

TvoDemoBaseForm::TvoDemoBaseForm(QWidget* AParent) : QWidget(AParent)
{
  setObjectName(QStringLiteral("voDemoBaseForm"));
  setWindowTitle(QStringLiteral("voDemoBaseForm"));
  setFont(ApplicationFont());
  resize(639, 480);

  pnlLogo = new QWidget(this);
  pnlLogo->setObjectName(QStringLiteral("pnlLogo"));
  pnlLogo->setFixedHeight(kBannerHeight);
  imLogoLeft = AddPicture(pnlLogo, "imLogoLeft", LeftPicture());
  imLogoLeft->setFixedSize(406, kBannerHeight);
  imLogoMiggle = AddPicture(pnlLogo, "imLogoMiggle", MiddlePicture());
  // Scaling spreads the one-pixel picture over the label's whole width.
  imLogoMiggle->setScaledContents(true);
  imLogoMiggle->setMinimumWidth(0);
  // Ignored makes the layout disregard the picture's own width, so the label takes just what the
  // side pictures leave: 639 - 406 - 209 = 24 pixels at the initial size.
  imLogoMiggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  imLogoMiggle->setFixedHeight(kBannerHeight);
  imLogoRight = AddPicture(pnlLogo, "imLogoRight", RightPicture());
  imLogoRight->setFixedSize(209, kBannerHeight);
  auto* banner = new QHBoxLayout(pnlLogo);
  banner->setContentsMargins(0, 0, 0, 0);
  banner->setSpacing(0);
  banner->addWidget(imLogoLeft);
  banner->addWidget(imLogoMiggle, 1);
  banner->addWidget(imLogoRight);
  // A plain QLabel has no click signal, so the form watches the labels' events itself.
  for (QLabel* picture : {imLogoLeft, imLogoMiggle, imLogoRight})
    picture->installEventFilter(this);

  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(pnlLogo);
  form->addWidget(pnlMain, 1);
  // Needs the size set by the resize above, since the position is worked out from it.
  CentreOnScreen();
}

QString TvoDemoBaseForm::GetSupportAddress()
{
  return SupportAddress();
}

void TvoDemoBaseForm::imLogoLeftClick()
{
  // With an empty address a click does nothing.
  const QString address = GetSupportAddress();
  if (!address.isEmpty())
    UserDialogs().OpenUrl(address);
}

bool TvoDemoBaseForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  // The type is tested first because the cast to QMouseEvent is valid only for a mouse event.
  if (AEvent->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton &&
      (AWatched == imLogoLeft || AWatched == imLogoMiggle || AWatched == imLogoRight)) {
    imLogoLeftClick();
    // Ends the event here, so the label never receives it; everything else goes on to the base
    // class.
    return true;
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TvoDemoBaseForm::CentreOnScreen()
{
  // Without a screen the window stays where it is.
  if (const QScreen* screen = this->screen()) {
    QRect frame(QPoint(), size());
    // The available geometry leaves out task bars and the like. On a free area of 1920 x 1080 at
    // the origin the centre is (959, 539), which puts a 639 x 480 form at (640, 300).
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

} // namespace vo
