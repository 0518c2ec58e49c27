import { FileText } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { Api } from '../../../api';

const isPdf = (path: string, pdf: boolean) => pdf || path.toLowerCase().endsWith('.pdf');

// A picture of a smart page, read by its path; PDFs and unreadable files show a document icon.
export function SmartThumbnail({ api, path, isPdf: pdf, label }: { api: Api; path: string; isPdf: boolean; label: string }) {
  const [loaded, setLoaded] = useState<{ path: string; url: string } | null>(null);
  const wanted = path && !isPdf(path, pdf) ? path : '';

  useEffect(() => {
    if (!wanted) return;
    let gone = false;
    api
      .readFilePreview(wanted)
      .then((url) => {
        if (!gone && url) setLoaded({ path: wanted, url });
      })
      .catch(() => {});
    return () => {
      gone = true;
    };
  }, [api, wanted]);

  const url = wanted && loaded?.path === wanted ? loaded.url : '';
  return (
    <div className="wf-smart-thumb">
      <div className="wf-smart-thumb__picture">
        {url ? (
          <div className="wf-smart-thumb__image">
            <img src={url} alt={label} />
          </div>
        ) : (
          <FileText size={22} aria-hidden="true" />
        )}
      </div>
      <div className="wf-smart-thumb__caption">{label}</div>
    </div>
  );
}
