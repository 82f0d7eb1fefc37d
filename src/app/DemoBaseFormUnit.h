#pragma once

#include <QWidget>

class QLabel;

namespace vo {

/// The application's base window: a banner along the top (three pictures drawn for the
/// application; a click on any of them opens the support page) and the panel pnlMain
/// that derived windows put their controls on.
class TvoDemoBaseForm : public QWidget {
public:
  explicit TvoDemoBaseForm(QWidget* AParent = nullptr);

  /// The support web address; the application's setting.
  virtual QString GetSupportAddress();
  /// Opens GetSupportAddress in the user's browser (nothing when it is empty).
  void imLogoLeftClick();

  QWidget* pnlLogo;
  QLabel* imLogoLeft;
  QLabel* imLogoMiggle;
  QLabel* imLogoRight;
  QWidget* pnlMain;

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  /// Places the window in the middle of its screen.
  void CentreOnScreen();
};

} // namespace vo
