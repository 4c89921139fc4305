#pragma once

#include "modules/core/config/AbstractConfigManager.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <utility>

class AudioConfigManager;
class MediaLibraryManager;

// The hot-button grid: how many columns, rows and pages it has, the default
// fade and how tiles show. Stored in arena.db for the store as a whole, not
// per venue. GUI thread.
//
// Slots are numbered from 1 across all pages: the slot at row r and column c
// (from 1) of the page with index i (from 0) is
// i * columns * rows + (r - 1) * columns + c.
//
// Setters store any value, always announce it and never save; callers save
// through save(). The settings pane keeps the values in range.
class HotButtonConfigManager : public AbstractConfigManager
{
    Q_OBJECT
    Q_PROPERTY(int horizontalSlots READ horizontalSlots WRITE setHorizontalSlots NOTIFY horizontalSlotsChanged)
    Q_PROPERTY(int verticalSlots READ verticalSlots WRITE setVerticalSlots NOTIFY verticalSlotsChanged)
    Q_PROPERTY(int layer READ layer WRITE setLayer NOTIFY layerChanged)
    Q_PROPERTY(int timeSize READ timeSize WRITE setTimeSize NOTIFY timeSizeChanged)
    Q_PROPERTY(unsigned int fade READ fade WRITE setFade NOTIFY fadeChanged)
    Q_PROPERTY(bool showPauseButton READ showPauseButton WRITE setShowPauseButton NOTIFY showPauseButtonChanged)

public:
    explicit HotButtonConfigManager(QObject *parent = nullptr);
    ~HotButtonConfigManager() override;

    // Without a stored grid nothing changes and nothing is announced.
    void loadFromStores(const Stores &stores) override;
    void saveToStores(const Stores &stores) const override;

    int horizontalSlots() const { return m_horizontalSlots; }
    int verticalSlots() const { return m_verticalSlots; }
    // The number of pages.
    int layer() const { return m_layer; }
    // Pixel size of a tile's remaining time; 0 or less lets the tile choose.
    int timeSize() const { return m_timeSize; }
    // Default fade-out in milliseconds.
    unsigned int fade() const { return m_fade; }
    bool showPauseButton() const { return m_showPauseButton; }

    void setHorizontalSlots(int columns);
    void setVerticalSlots(int rows);
    void setLayer(int pages);
    void setTimeSize(int size);
    void setFade(int fadeMs);
    void setShowPauseButton(bool show);

    // Not owned; null until start-up hands them over. Hot-button data
    // reaches the library and the buses only through these, and treats a
    // null one as absent.
    void setMediaLibrary(MediaLibraryManager *library);
    MediaLibraryManager *mediaLibrary() const;
    void setAudioConfig(AudioConfigManager *audio);
    AudioConfigManager *audioConfig() const;

    // The grid's JSON form, all six keys.
    QJsonObject toJson() const;
    // Takes the grid's JSON form: missing keys take the stored defaults and
    // every value is announced. An empty object changes and announces
    // nothing.
    void setFromJson(const QJsonObject &grid);

    int slotsPerPage() const { return m_horizontalSlots * m_verticalSlots; }
    // The slot at a row and column (from 1) of the page with that index
    // (from 0).
    int slotId(int pageIndex, int row, int column) const;
    // The first and last slot of the page with that number (from 1).
    std::pair<int, int> pageSlots(int pageId) const;

signals:
    void horizontalSlotsChanged();
    void verticalSlotsChanged();
    void layerChanged();
    void timeSizeChanged();
    void fadeChanged();
    void showPauseButtonChanged();

private:
    int m_horizontalSlots = 5;
    int m_verticalSlots = 5;
    int m_layer = 1;
    int m_timeSize = 14;
    unsigned int m_fade = 1000;
    bool m_showPauseButton = false;
    QPointer<MediaLibraryManager> m_mediaLibrary;
    QPointer<AudioConfigManager> m_audioConfig;
};
